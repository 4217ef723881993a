// lumora: Lumora Desktop's runs from a terminal or CI (see `lumora --help`).

#include <iostream>

#include "cli/cli_options.h"
#include "cli/batch_run.h"
#include "cli/listings.h"
#include "cli/run_command.h"
#include "shell/version.h"

namespace {

int run(int argc, char** argv) {
  using namespace lumora::cli;
  std::vector<std::string> args(argv + 1, argv + argc);
  auto options = parse_options(args);
  if (!options) {
    std::cerr << "lumora: " << options.error() << "\n";
    return kExitUsage;
  }
  switch (options->verb) {
    case Verb::Help: std::cout << help_text(); return args.empty() ? kExitUsage : 0;
    case Verb::Version: std::cout << "lumora " << LUMORA_VERSION_TEXT << "\n"; return 0;
    case Verb::Run: return run_command(*options);
    case Verb::BatchStatus: return batch_status_command(*options);
    default: return list_command(*options);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing a user gives the runner may end it with a crash.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "lumora: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "lumora: unexpected failure\n";
  }
  return lumora::cli::kExitUsage;
}

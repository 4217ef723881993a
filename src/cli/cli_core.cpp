#include "cli/cli_core.h"

#include "base/data_dir.h"
#include "commands/command_table.h"

namespace lumora::cli {

Core::Core(std::shared_ptr<AppState> state) : state_(std::move(state)), table_(command_table()) {}

Result<std::unique_ptr<Core>> Core::open(const Options& options) {
  auto settings = options.settings_file.empty() ? Result<BuildSettings>(BuildSettings::defaults())
                                                : BuildSettings::with_overrides_from(options.settings_file);
  if (!settings) return std::move(settings).take_error();
  std::filesystem::path dir;
  if (options.data_dir.empty()) {
    LU_ASSIGN_OR_RETURN(dir, data_dir());
  } else {
    std::error_code ec;
    dir = std::filesystem::absolute(options.data_dir, ec);
    if (ec) return fail(kNoDataDir);
  }
  http::ClientOptions http_options;
  if (options.http_timeout_ms > 0) http_options.overall_timeout = std::chrono::milliseconds(options.http_timeout_ms);
  LU_ASSIGN_OR_RETURN(auto state, setup_app_state(dir, std::move(*settings), http_options));
  return std::unique_ptr<Core>(new Core(std::move(state)));
}

Result<json> Core::invoke(std::string_view name, json args) {
  for (const auto& command : table_) {
    if (command.name != name) continue;
    LU_ASSIGN_OR_RETURN(auto answer, run_guarded(command, *state_, args));
    // Answers may hold JSON text built on a hot path; the runner reads trees.
    return json_text::parse(json_text::to_text(std::move(answer)));
  }
  return fail("Unknown command: " + std::string(name));
}

}  // namespace lumora::cli

#pragma once
// The app's state and command table on the data directory the command line
// names: the runner reads and writes through the same commands as the page.

#include <memory>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/dispatcher.h"
#include "cli/cli_options.h"

namespace lumora::cli {

class Core {
 public:
  // "Database init failed: …", "Could not resolve local data directory", or
  // a settings file's error.
  static Result<std::unique_ptr<Core>> open(const Options& options);

  // Runs one command of the table to its answer.
  Result<json> invoke(std::string_view name, json args);

  AppState& state() { return *state_; }

 private:
  explicit Core(std::shared_ptr<AppState> state);
  std::shared_ptr<AppState> state_;
  std::vector<Command> table_;
};

}  // namespace lumora::cli

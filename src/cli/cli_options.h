#pragma once
// The command line of `lumora`: which command, and its options.

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace lumora::cli {

enum class Verb { Help, Version, Run, ScenariosList, HistoryList, HistoryShow, ModelsList, BatchStatus };

struct Options {
  Verb verb = Verb::Help;
  std::string run_file;       // run FILE
  std::string scenario;       // run --scenario NAME
  std::string history_id;     // history show ID, batch status [RUN_ID]
  std::string data_dir;       // empty: the app's own
  std::string settings_file;  // provider bases for tests and local servers
  std::string output;         // --output FILE (.json, .csv, .xlsx)
  std::string junit;          // --junit FILE
  bool no_history = false;
  bool detach = false;  // a batch run returns once submitted
  bool json = false;  // listings as JSON
  int limit = 20;     // history list
  int http_timeout_ms = 0;
};

// Exit statuses.
inline constexpr int kExitPassed = 0;
inline constexpr int kExitRuleFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCallsFailed = 3;
inline constexpr int kExitInterrupted = 130;

// A usage error is one line naming what is wrong.
Result<Options> parse_options(const std::vector<std::string>& args);

// The whole --help text.
const char* help_text();

}  // namespace lumora::cli

#pragma once
// Records a run in History as its cells answer: results gather here and go
// to `history_record` in parts (append), so a crash or Ctrl+C loses only the
// calls in flight. The first part carries the studio state the app opens the
// run with.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_core.h"
#include "runs/cell_result.h"

namespace lumora::cli {

// The result as `history_record` takes it; `position` is its place in the run.
json history_entry(const runs::CellResult& cell, std::size_t position);

class HistorySink {
 public:
  HistorySink(Core& core, std::string run_id, json studio_state, std::optional<std::string> scenario_id);

  // Keeps an answered or failed cell for the next part; others are not
  // recorded. Safe from any thread.
  void add(const runs::CellResult& cell, std::size_t position);
  // Sends what has gathered (and, the first time, the run itself). The
  // first failure's message is kept for the caller; later parts still try.
  void flush(bool stopped);

  const std::string& run_id() const { return run_id_; }
  std::optional<std::string> first_error() const;

 private:
  Core& core_;
  const std::string run_id_;
  const std::string started_at_;
  const std::optional<std::string> scenario_id_;
  std::mutex flush_mu_;  // one part at a time, in order
  mutable std::mutex mu_;
  // State below is protected by mu_.
  json studio_state_;  // null once sent
  std::vector<json> pending_;
  std::optional<std::string> error_;
};

}  // namespace lumora::cli

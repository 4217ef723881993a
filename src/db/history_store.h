#pragma once
// Run history: every finished run with its results, newest first, kept to a
// caller-given count. Media files live below the downloads folder under
// "history/<run id>/" (db/history_media.h); the caller removes them once the
// rows are gone.
//
// Every function expects the caller to hold the database lock.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "base/result.h"

namespace lumora::db {

// Adds the history tables, and columns they gained later, when missing;
// changes nothing else.
Status create_history_tables(sqlite3* db);

struct HistoryResult {
  std::optional<std::string> variant_id;
  std::string model_key;
  std::string provider_id;
  std::string model_id;
  std::string status;  // "completed" or "failed"
  std::optional<std::string> output_text;
  std::optional<std::string> error;
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> output_tokens;
  // USD at the prices when the answer arrived; unknown when absent.
  std::optional<double> cost_usd;
  json eval;    // null when the run had no rules
  json assets;  // array of saved assets
  // The test-case row the call ran with (its id, place in the table and
  // values) and the repeated sample; absent on a run without them.
  std::optional<std::string> row_id;
  std::optional<std::uint64_t> row_index;
  json row_values;  // object of strings, or null
  std::optional<std::uint64_t> sample;
  // The result's place in the run; when absent, after the run's last result.
  std::optional<std::uint64_t> position;
};

struct HistoryRun {
  std::string id;
  std::string started_at;
  std::string ended_at;
  json studio_state;
  std::optional<std::string> scenario_id;
  // Ended by the user before every call had answered.
  bool stopped = false;
  // A second record of the run (its failed cells run again): it replaces the first.
  bool replace = false;
  // The results are added to the run's record (made when missing), each
  // replacing any result at its position; the run's end, stop mark and
  // counts follow.
  bool append = false;
  std::vector<HistoryResult> results;
};

// Inserts `run` (first removing the run of the same id when `run.replace`;
// adding to it when `run.append`) and then deletes all but the newest `keep`
// runs, never the run just recorded, in one transaction.
// Returns the ids of the runs removed (their media folders are
// the caller's to delete). With `keep` 0 nothing is inserted and every run
// goes.
Result<std::vector<std::string>> record_run(sqlite3* db, const HistoryRun& run, std::uint64_t keep,
                                            const std::string& recorded_at);

// Summaries, newest first: at most `limit`, older than the run `before` when
// given ("Run not found." when it is not), whose prompt contains `search`
// (case-insensitive for ASCII) when given.
Result<json> list_runs(sqlite3* db, std::uint64_t limit, const std::optional<std::string>& before,
                       const std::optional<std::string>& search);

// One run with its results in their recorded order; "Run not found." when
// there is none.
Result<json> get_run(sqlite3* db, const std::string& id);

// Deletes one run (no error when it does not exist) or all of them; returns
// the ids deleted.
Result<std::vector<std::string>> delete_run(sqlite3* db, const std::string& id);
Result<std::vector<std::string>> clear_runs(sqlite3* db);

inline constexpr const char* kRunNotFound = "Run not found.";

}  // namespace lumora::db

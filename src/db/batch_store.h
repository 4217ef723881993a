#pragma once
// Batch jobs and their items: what was handed to a provider's batch service,
// its last known status, and which of its cells have been mapped back into
// History. A job is "settled" once nothing about it is left to poll or
// record.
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

// Adds the batch tables when missing; changes nothing else.
Status create_batch_tables(sqlite3* db);

struct BatchJob {
  std::string id;
  std::string run_id;
  std::string provider_id;
  std::string kind;
  std::optional<std::string> model_id;   // per-model services only
  std::optional<std::string> remote_id;  // absent until the provider accepted the batch
  std::string state = "queued";          // provider_http::batch_state_name
  std::uint64_t total = 0;
  std::uint64_t succeeded = 0;
  std::uint64_t failed = 0;
  json result_ref;  // null until the provider names where results are
  std::string message;
  json parameters = json::object();  // the run's, for its rules
  std::optional<std::string> submitted_at;
  std::optional<std::string> expected_at;
  std::optional<std::int64_t> next_poll_at;  // Unix milliseconds
  std::int64_t poll_interval_ms = 0;
  std::optional<double> cost_usd;  // of the results recorded so far
  bool settled = false;
  bool stopped = false;  // the run was cancelled
  std::string created_at;
  std::string updated_at;
};

// Item states: "pending", "judging" (answered, its judges not yet),
// "done", "failed", "cancelled".
struct BatchItemRow {
  std::string custom_id;
  std::uint64_t position = 0;
  json cell;            // what was asked, as History records it
  std::string state = "pending";
  json answer;          // "judging": {text, inputTokens?, outputTokens?}; read back as an object
};

// The job and its items, in one transaction.
Status insert_batch_job(sqlite3* db, const BatchJob& job, const std::vector<BatchItemRow>& items);

Result<std::optional<BatchJob>> read_batch_job(sqlite3* db, const std::string& id);

// Newest first; of one run when given.
Result<std::vector<BatchJob>> list_batch_jobs(sqlite3* db, const std::optional<std::string>& run_id);

// Ids of jobs not settled: of one run when given; with `due_by`, only those
// accepted by their provider whose next poll is at or before it, soonest first.
Result<std::vector<std::string>> open_batch_jobs(sqlite3* db, const std::optional<std::string>& run_id,
                                                 std::optional<std::int64_t> due_by = std::nullopt);

// The earliest next poll of an open, accepted job.
Result<std::optional<std::int64_t>> next_batch_poll(sqlite3* db);

// Writes everything but the id, run, creation and cost, while the job is
// not settled; false when it already was.
Result<bool> update_batch_job(sqlite3* db, const BatchJob& job);

// The items of `job_id` among `custom_ids` that are in `state`.
Result<std::vector<BatchItemRow>> batch_items_with_ids(sqlite3* db, const std::string& job_id,
                                                       const std::vector<std::string>& custom_ids,
                                                       const std::string& state);

// Up to `limit` items in `state` after `after_position`, by position.
Result<std::vector<BatchItemRow>> batch_items_in_state(sqlite3* db, const std::string& job_id,
                                                       const std::string& state,
                                                       std::optional<std::uint64_t> after_position,
                                                       std::size_t limit);

struct BatchItemChange {
  std::string custom_id;
  std::string to;
  json answer = nullptr;
  std::optional<double> cost_usd;  // added to the job's when the item changes
};

// Moves each listed item that is in `from` to its new state, and adds the
// costs of the items that moved to the job's, in one transaction. Returns
// how many moved.
Result<std::size_t> change_batch_items(sqlite3* db, const std::string& job_id, const std::string& from,
                                       const std::vector<BatchItemChange>& changes);

// True when a job of the run was cancelled.
Result<bool> batch_run_stopped(sqlite3* db, const std::string& run_id);

struct ModelPrices {
  double input = 0;  // USD per million tokens
  double output = 0;
};

// The saved model's prices; absent unless both are known.
Result<std::optional<ModelPrices>> saved_model_prices(sqlite3* db, const std::string& provider_id,
                                                      const std::string& model_id);

}  // namespace lumora::db

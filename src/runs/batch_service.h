#pragma once
// Batch runs: a run's text calls grouped per provider account and handed to
// the providers' batch services (provider_http/batch_api.h), tracked in the
// database so they survive a restart, polled with backoff, and mapped back
// into the run's History record as results arrive. Calls of kinds without a
// batch service run live through the call scheduler into the same record.
//
// Sizes to design for: 100,000 calls in one run. Cells live in the database,
// not in memory; results are read from the provider as a stream.
//
// All members are safe to call from any thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/build_settings.h"
#include "base/json_text.h"
#include "base/result.h"
#include "calls/call_scheduler.h"
#include "db/db_lock.h"
#include "http/http_client.h"
#include "runs/values.h"

namespace lumora::runs {

// One cell of a batch run, as the page or the runner planned it.
struct BatchCell {
  std::size_t position = 0;  // the result's place in the run
  std::string provider_id;   // a saved provider's id
  std::string model_id;
  std::string variant_id;
  std::string prompt;  // the compiled user message
  std::optional<std::string> row_id;
  std::optional<std::size_t> row_index;
  Values row_values;
  std::optional<int> sample;
};

struct BatchRunInput {
  std::string run_id;  // the History run the results go to
  std::string started_at;
  json studio_state;  // recorded with the run
  std::optional<std::string> scenario_id;
  // Sent with every call; its `evaluators` are the rules each result is
  // checked by as it lands (a judged rule asks its judge live).
  json parameters = json::object();
  std::vector<BatchCell> cells;
};

struct BatchTiming {
  // The first poll after a submit, and the most a poll waits; each poll
  // that finds no change doubles the wait.
  std::chrono::milliseconds first_poll{std::chrono::seconds(30)};
  std::chrono::milliseconds max_poll{std::chrono::minutes(10)};
};

class BatchService {
 public:
  struct Env {
    DbLock& db;
    std::filesystem::path data_dir;
    const http::Client& client;
    const BuildSettings& settings;
    calls::Scheduler& scheduler;
    calls::Executor executor;
    // Tells the page ("batch_job_update"); may be empty.
    std::function<void(std::string_view event, json payload)> emit;
    BatchTiming timing;
  };

  explicit BatchService(Env env);
  // Stops the poller and waits for it; jobs stay in the database.
  ~BatchService();
  BatchService(const BatchService&) = delete;
  BatchService& operator=(const BatchService&) = delete;

  // Starts the poller thread, which first takes up the jobs an earlier start
  // left unfinished. Idempotent.
  void start();

  // Records the run, groups the cells per provider account (splitting at the
  // provider's limits), submits one batch per group and records each job;
  // answers once every batch is submitted (or has failed to be). Returns
  // {"runId", "jobs": [job…], "live": N} (job as in list()).
  Result<json> submit(BatchRunInput input);

  // Jobs newest first, of one run when given: {"jobId", "runId",
  // "providerId", "kind", "remoteId", "state", "total", "succeeded",
  // "failed", "submittedAt", "expectedAt", "nextPollAt", "costUsd",
  // "message"}.
  Result<json> list(const std::optional<std::string>& run_id);

  // Cancels the run's jobs at the providers, stops polling them and fails
  // their cells not answered with "Cancelled"; live calls are stopped.
  Status cancel_run(const std::string& run_id);

  // Polls every unfinished job once, now, and records what it brings (for
  // the runner's `batch status`, and tests).
  Status poll_now();

  // True once every job and live call of the run has ended.
  Result<bool> run_finished(const std::string& run_id);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace lumora::runs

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
#include "provider_http/batch_api.h"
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
  // How many History runs are kept when this one is recorded.
  std::uint64_t keep = 200;
};

struct BatchTiming {
  // The first poll after a submit, and the most a poll waits; each poll
  // that finds no change doubles the wait.
  std::chrono::milliseconds first_poll{std::chrono::seconds(30)};
  std::chrono::milliseconds max_poll{std::chrono::minutes(10)};
};

// What a kind's batch service takes.
struct BatchLimits {
  bool service = false;    // the kind has a batch service
  bool per_model = false;  // one batch holds the requests of one model (Gemini, Mistral, OpenRouter)
  std::size_t max_items = 0;
  std::size_t max_bytes = 0;
  double price_factor = 1.0;
};

// The providers' batch services as the service calls them; tests put a fake
// in. Members left empty are the functions of provider_http/batch_api.h.
struct BatchBackend {
  std::function<Result<std::string>(const provider_http::BatchTarget&, const std::vector<provider_http::BatchItem>&)>
      submit;
  std::function<Result<provider_http::BatchStatus>(const provider_http::BatchTarget&, const std::string& remote_id)>
      status;
  std::function<Status(const provider_http::BatchTarget&, const std::string& remote_id,
                       const provider_http::BatchStatus&, const std::function<void(provider_http::BatchItemResult)>&)>
      results;
  std::function<Status(const provider_http::BatchTarget&, const std::string& remote_id)> cancel;
  std::function<BatchLimits(std::string_view kind)> limits;
};

// The backend of the real services, with every member set.
BatchBackend provider_batch_backend(const http::Client& client, const BuildSettings& settings);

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
    BatchBackend backend = {};
  };

  explicit BatchService(Env env);
  // Stops the poller and waits for it; jobs stay in the database.
  ~BatchService();
  BatchService(const BatchService&) = delete;
  BatchService& operator=(const BatchService&) = delete;

  // Starts the poller thread, which first takes up the jobs an earlier start
  // left unfinished: each is asked about at once, and one whose submit never
  // reached an answer fails its cells. Idempotent.
  void start();

  // Records the run, groups the cells per provider account (splitting at the
  // provider's limits), submits one batch per group and records each job;
  // answers once every batch is submitted (or has failed to be). Cells of
  // kinds without a service start live. Positions must be distinct. Returns
  // {"runId", "jobs": [job…], "live": N} (job as in list()).
  Result<json> submit(BatchRunInput input);

  // Jobs newest first, of one run when given: {"jobId", "runId",
  // "providerId", "kind", "modelId", "remoteId", "state", "total",
  // "succeeded", "failed", "submittedAt", "expectedAt", "nextPollAt",
  // "pollIntervalMs", "costUsd", "message", "settled"}. Times are RFC 3339;
  // absent ones and unknown costs are null.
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

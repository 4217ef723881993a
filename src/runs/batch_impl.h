#pragma once
// The batch service's insides, shared by its files: submitting
// (batch_submit.cpp), polling (batch_poller.cpp), mapping results into
// History (batch_record.cpp), judging (batch_judges.cpp) and cancelling
// (batch_service.cpp).

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "db/batch_store.h"
#include "db/history_store.h"
#include "db/provider_access.h"
#include "runs/batch_service.h"
#include "runs/eval_outcome.h"
#include "runs/evaluators.h"

namespace lumora::runs {

// Results are written to History in parts of this many.
inline constexpr std::size_t kRecordPart = 500;
// Judged answers are asked about in parts of this many.
inline constexpr std::size_t kJudgePart = 100;
inline constexpr const char* kCancelled = "Cancelled";

std::int64_t unix_ms_now();
std::string iso_of_ms(std::int64_t unix_ms);

// A cell as batch_items keeps it, and what History records of it.
json cell_json(const BatchCell& cell);
Values values_of(const json& cell);
db::HistoryResult result_base(const json& cell, std::uint64_t position);
std::string model_key_of(const BatchCell& cell);

// The job as list() gives it.
json job_json(const db::BatchJob& job);

// One answer on its way to History: checked by the run's rules, its judged
// rules answered by judges asked live.
struct Graded {
  db::HistoryResult result;
  Values values;          // the rules are filled with these
  std::string custom_id;  // batch items only
  std::optional<EvalOutcome> outcome;
  std::mutex mu;  // judges' verdicts arrive on several threads
};

struct BatchService::Impl : std::enable_shared_from_this<BatchService::Impl> {
  explicit Impl(Env e);

  Env env;
  BatchBackend backend;  // every member set

  std::mutex mu;
  std::condition_variable wake;       // the poller's
  std::condition_variable calls_end;  // in_flight reached 0
  // State below is protected by mu.
  bool started = false;
  bool stopping = false;
  bool kicked = false;
  std::thread poller;
  std::set<std::string> busy;        // jobs being polled now
  std::set<std::string> submitting;  // jobs whose provider has not answered the submit yet
  std::set<std::string> cancelled_runs;
  std::map<std::string, std::size_t> live_left;  // per run: live cells not ended
  std::map<std::string, std::set<std::shared_ptr<http::Cancellation>>> tokens;  // per run: live and judge calls
  std::size_t in_flight = 0;

  bool is_stopping();
  bool run_cancelled(const std::string& run_id);
  std::shared_ptr<http::Cancellation> call_started(const std::string& run_id);
  void call_ended(const std::string& run_id, const std::shared_ptr<http::Cancellation>& token);
  void kick();
  void emit_job(const std::string& job_id);
  void emit_job(const db::BatchJob& job);

  // History: adds results to the run's record (never trimming other runs);
  // the run's stop mark follows its cancellation.
  Status append_locked(const DbLock::Guard& guard, const std::string& run_id,
                       const std::vector<db::HistoryResult>& results);
  Status append(const std::string& run_id, const std::vector<db::HistoryResult>& results);

  // batch_judges.cpp: checks the answer in `g` by the rules; the judged ones
  // are asked live, and `done` runs once every verdict is in (at once when
  // none is asked).
  void grade(const std::string& run_id, const json& parameters, std::shared_ptr<Graded> g,
             std::function<void()> done);

  // batch_submit.cpp
  Result<json> submit(BatchRunInput in);
  void run_live(const std::string& run_id, const json& parameters, const json& cell, std::uint64_t position,
                const db::ProviderAccess& access);

  // batch_poller.cpp
  void loop();
  void fail_unconfirmed();
  // Polls the job unless another thread is; records what it brings.
  Status poll_job(const std::string& job_id);
  Status poll_claimed(const std::string& job_id);

  // batch_record.cpp
  // Streams the results of a job whose batch has them into History.
  Status collect(const db::BatchJob& job, const provider_http::BatchTarget& target,
                 const provider_http::BatchStatus& status);
  // Fails the job's items still in `from` with `error`, recording them as
  // `to` ("failed" or "cancelled").
  Status fail_items(const db::BatchJob& job, const std::string& from, const std::string& to,
                    const std::string& error);

  Status cancel_run(const std::string& run_id);
};

}  // namespace lumora::runs

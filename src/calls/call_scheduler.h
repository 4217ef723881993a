#pragma once
// Provider calls in flight, per provider account ("lane", the provider id).
//
// A lane lets at most C calls run at once. C starts at the lane's
// max_parallel, halves (not below 1) when a reply says the provider is
// overloaded (429, 529, 503; once per wave, not once per reply), and grows by
// one after C successes in a row, up to max_parallel. Calls beyond C wait in
// the order they came; a call coming back from a retry's wait goes first.
//
// A failed attempt is sent again (up to max_attempts requests in all) when
// retry_reason() names a reason, after the wait the reply asks for or an
// exponential backoff. Waiting calls hold no thread: each attempt runs as
// one task on the call's executor, and a single timer thread wakes the
// waits when they are due.
//
// Every submitted call ends exactly once through its `done`, which runs on
// the executor (or, when the executor refuses, on the thread that found the
// call finished). All members are safe to call from any thread.

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "base/json_text.h"
#include "base/result.h"
#include "calls/retry_wait.h"
#include "http/http_client.h"

namespace lumora::calls {

// Runs a task on some worker thread; fails when it cannot.
using Executor = std::function<Status(std::function<void()>)>;

struct WaitNotice {
  int attempt = 0;  // the attempt that will be sent next (2 for the first retry)
  int max_attempts = 0;
  std::chrono::milliseconds retry_in{0};
  RetryReason reason = RetryReason::RateLimited;
};

struct Call {
  std::string lane;
  int max_parallel = 16;
  int max_attempts = 4;
  // Set: the call ends with http::kStopped; queued and waiting calls end as
  // soon as stop_cancelled() runs.
  std::shared_ptr<http::Cancellation> cancel;
  // One request. Fills `outcome` so a failure can be judged; may throw
  // (the exception ends the call with its text).
  std::function<Result<json>(http::Outcome& outcome)> attempt;
  // Told before each retry's wait; may be empty. Runs on a worker thread.
  std::function<void(const WaitNotice&)> on_wait;
  // The final result and how many requests were sent.
  std::function<void(Result<json>, int attempts)> done;
};

struct SchedulerOptions {
  std::chrono::milliseconds backoff_base{std::chrono::seconds(1)};
  std::chrono::milliseconds backoff_cap{std::chrono::seconds(60)};
};

class Scheduler {
 public:
  explicit Scheduler(SchedulerOptions options = {});
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Queues `call` on its lane; its attempts run on `executor`.
  void submit(Call call, Executor executor);
  // Ends, with http::kStopped, every queued or waiting call whose token is
  // set. Calls in flight end through their request's own token.
  void stop_cancelled();

  // For tests and benchmarks: the lane's current C (0 for an unknown lane).
  int limit(const std::string& lane) const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace lumora::calls

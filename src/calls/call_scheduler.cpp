/*
 * Runs calls on executors the callers supply, with a bounded number in flight per lane, and sends
 * failed ones again after a wait. submit() queues a call and pump() takes out those that fit;
 * launch() posts each as a run_attempt() task, which adjusts the lane's limit, parks a retry in
 * the timers or ends the call, and starts what its freed slot lets in. The timer thread puts due
 * retries back into their lanes. One mutex guards lanes and timers and is released before an
 * executor or callback runs.
 */
#include "calls/call_scheduler.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

namespace lumora::calls {
namespace {

using Clock = std::chrono::steady_clock;

struct Pending {
  Call call;
  Executor executor;
  int attempts = 0;
  // The lane's wave when this attempt started; one overload per wave halves C.
  std::uint64_t wave = 0;
};
using PendingPtr = std::shared_ptr<Pending>;

// `limit` stays between 1 and `max`. `in_flight` can exceed `limit` for a while after a halving or
// a lowered setting: nothing is interrupted, the lane just starts no more until enough calls have
// returned.
struct Lane {
  int limit = 1;
  int max = 1;
  int in_flight = 0;
  int successes = 0;
  std::uint64_t wave = 0;
  std::deque<PendingPtr> queue;
};

bool cancelled(const Pending& p) { return p.call.cancel && p.call.cancel->cancelled(); }

Result<json> guarded_attempt(Pending& p, http::Outcome& outcome) noexcept {
  try {
    return p.call.attempt(outcome);
  } catch (const std::bad_alloc&) {
    return fail("call failed: out of memory");
  } catch (const std::exception& e) {
    return fail(std::string("call failed: ") + e.what());
  } catch (...) {
    return fail("call failed");
  }
}

// `done` and `on_wait` belong to the caller; a fault there must not reach the
// worker or the timer thread.
void finish_now(const PendingPtr& p, Result<json> result) noexcept {
  try {
    p->call.done(std::move(result), p->attempts);
  } catch (...) {
  }
}

}  // namespace

struct Scheduler::Core : std::enable_shared_from_this<Core> {
  explicit Core(SchedulerOptions o) : options(o), random(std::random_device{}()) {}

  const SchedulerOptions options;

  mutable std::mutex mu;
  std::condition_variable wake;
  // State below is protected by mu.
  std::unordered_map<std::string, Lane> lanes;
  std::multimap<Clock::time_point, PendingPtr> timers;
  std::mt19937 random;
  bool stopping = false;

  // Ends `p` on its executor, so `done` never runs under a caller's lock or
  // on the thread of the command that stopped it.
  static void finish(const PendingPtr& p, Result<json> result) {
    // The result is shared because a std::function must be copyable, and because it must still be
    // at hand here when the executor refuses the task.
    auto shared = std::make_shared<Result<json>>(std::move(result));
    auto posted = p->executor([p, shared]() { finish_now(p, std::move(*shared)); });
    if (!posted) finish_now(p, std::move(*shared));
  }

  // Takes the calls that may start now off `lane`'s queue. Caller holds mu.
  void take_startable(Lane& lane, std::vector<PendingPtr>& start, std::vector<PendingPtr>& stopped) {
    while (lane.in_flight < lane.limit && !lane.queue.empty()) {
      PendingPtr p = std::move(lane.queue.front());
      lane.queue.pop_front();
      if (cancelled(*p)) {
        stopped.push_back(std::move(p));
        continue;
      }
      // The slot is counted under the same lock as the check above, so two threads cannot both
      // fill the last one.
      ++lane.in_flight;
      p->wave = lane.wave;
      start.push_back(std::move(p));
    }
  }

  void launch(std::vector<PendingPtr> start, std::vector<PendingPtr> stopped) {
    for (auto& p : stopped) finish(p, fail(http::kStopped));
    for (auto& p : start) {
      auto posted = p->executor([self = shared_from_this(), p]() { self->run_attempt(p); });
      // A refused call ends with the executor's error and no retry. Its slot goes back first, so
      // pump() can give it to the next in the queue.
      if (!posted) {
        {
          std::lock_guard lock(mu);
          --lanes[p->call.lane].in_flight;
        }
        finish_now(p, std::move(posted).take_error());
        pump(p->call.lane);
      }
    }
  }

  void pump(const std::string& lane_id) {
    std::vector<PendingPtr> start, stopped;
    {
      std::lock_guard lock(mu);
      take_startable(lanes[lane_id], start, stopped);
    }
    launch(std::move(start), std::move(stopped));
  }

  void run_attempt(const PendingPtr& p) {
    http::Outcome outcome;
    Result<json> result = cancelled(*p) ? Result<json>(fail(http::kStopped)) : guarded_attempt(*p, outcome);
    ++p->attempts;
    const auto reason = result ? std::nullopt : retry_reason(outcome);
    // max_attempts counts requests, not retries: with 4, failures 1 to 3 may be retried and the
    // fourth is final.
    const bool retry = reason && p->attempts < p->call.max_attempts && !cancelled(*p);
    std::chrono::milliseconds wait{0};
    std::vector<PendingPtr> start, stopped;
    {
      std::lock_guard lock(mu);
      Lane& lane = lanes[p->call.lane];
      --lane.in_flight;
      // At a limit of 4 under a max of 16, four successes give 5, then five more are needed for 6.
      // Failures other than overloads leave the count as it is.
      if (result) {
        if (++lane.successes >= lane.limit && lane.limit < lane.max) {
          ++lane.limit;
          lane.successes = 0;
        }
      } else if (is_overload(outcome)) {
        lane.successes = 0;
        // With 16 calls of wave 0 in flight and all refused, the first takes the limit to 8 and
        // the lane to wave 1; the other 15 no longer match and halve nothing.
        if (p->wave == lane.wave) {
          lane.limit = std::max(1, lane.limit / 2);
          ++lane.wave;
        }
      }
      if (retry) {
        const double jitter = std::uniform_real_distribution<double>(-1.0, 1.0)(random);
        auto asked = asked_wait(outcome.headers, std::chrono::system_clock::now());
        wait = asked ? *asked : backoff(p->attempts, jitter, options.backoff_base, options.backoff_cap);
        timers.emplace(Clock::now() + wait, p);
        wake.notify_all();
      }
      // A call waiting for its retry has given up its slot, so another can start in the meantime.
      take_startable(lane, start, stopped);
    }
    if (retry) {
      if (p->call.on_wait) {
        try {
          p->call.on_wait(WaitNotice{p->attempts + 1, p->call.max_attempts, wait, *reason});
        } catch (...) {
        }
      }
    } else {
      finish_now(p, std::move(result));
    }
    // These calls have left the queue and already count as in flight, so this line must be
    // reached; an exception escaping from a callback above would lose their slots.
    launch(std::move(start), std::move(stopped));
  }

  // The timer thread: moves due waits back to the front of their lanes.
  void tick() {
    std::unique_lock lock(mu);
    while (!stopping) {
      if (timers.empty()) {
        wake.wait(lock);
        continue;
      }
      auto due = timers.begin()->first;
      if (Clock::now() < due) {
        wake.wait_until(lock, due);
        continue;
      }
      std::vector<PendingPtr> ready;
      while (!timers.empty() && timers.begin()->first <= Clock::now()) {
        ready.push_back(std::move(timers.begin()->second));
        timers.erase(timers.begin());
      }
      std::vector<std::string> touched;
      // Pushed to the front from last to first, so the call due earliest ends up at the head: with
      // A due before B, the queue starts A, B.
      for (auto it = ready.rbegin(); it != ready.rend(); ++it) {
        lanes[(*it)->call.lane].queue.push_front(*it);
        touched.push_back((*it)->call.lane);
      }
      ready.clear();
      std::vector<PendingPtr> start, stopped;
      for (const auto& id : touched) take_startable(lanes[id], start, stopped);
      lock.unlock();
      launch(std::move(start), std::move(stopped));
      lock.lock();
    }
  }
};

Scheduler::Scheduler(SchedulerOptions options) : core_(std::make_shared<Core>(options)) {
  // The thread owns a reference to Core, so it can finish its last round after the Scheduler is
  // gone.
  std::thread([core = core_]() { core->tick(); }).detach();
}

Scheduler::~Scheduler() {
  std::vector<PendingPtr> left;
  {
    std::lock_guard lock(core_->mu);
    core_->stopping = true;
    for (auto& [due, p] : core_->timers) left.push_back(std::move(p));
    core_->timers.clear();
    for (auto& [id, lane] : core_->lanes) {
      for (auto& p : lane.queue) left.push_back(std::move(p));
      lane.queue.clear();
    }
    core_->wake.notify_all();
  }
  for (auto& p : left) finish_now(p, fail(http::kStopped));
}

void Scheduler::submit(Call call, Executor executor) {
  auto p = std::make_shared<Pending>();
  const std::string id = call.lane;
  const int max = std::max(1, call.max_parallel);
  p->call = std::move(call);
  p->executor = std::move(executor);
  {
    std::lock_guard lock(core_->mu);
    // Checked under the lock: a stop either finds the call queued or the
    // call finds the stop.
    if (!cancelled(*p)) {
      auto [it, fresh] = core_->lanes.try_emplace(id);
      Lane& lane = it->second;
      if (fresh) {
        lane.limit = lane.max = max;
      } else if (lane.max != max) {
        // A changed setting takes effect at once; a lane running at its full
        // setting follows it up too.
        const bool full = lane.limit == lane.max;
        lane.max = max;
        // Going from 16 to 8, a lane at 16 drops to 8 and one throttled to 4 stays at 4. Going
        // from 16 to 32, the full lane jumps to 32 while the throttled one still has to earn its
        // growth.
        lane.limit = full ? max : std::min(lane.limit, max);
      }
      lane.queue.push_back(std::move(p));
    }
  }
  // `p` is empty once it was moved into the queue; still set, it means the call was cancelled
  // before it got in.
  if (p) return Core::finish(p, fail(http::kStopped));
  core_->pump(id);
}

void Scheduler::stop_cancelled() {
  std::vector<PendingPtr> stopped;
  {
    std::lock_guard lock(core_->mu);
    for (auto it = core_->timers.begin(); it != core_->timers.end();) {
      if (cancelled(*it->second)) {
        stopped.push_back(std::move(it->second));
        it = core_->timers.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& [id, lane] : core_->lanes) {
      std::erase_if(lane.queue, [&](PendingPtr& p) {
        if (!cancelled(*p)) return false;
        // Copied, not moved: the predicate of erase_if must not change the element it looks at.
        stopped.push_back(p);
        return true;
      });
    }
  }
  for (auto& p : stopped) Core::finish(p, fail(http::kStopped));
}

int Scheduler::limit(const std::string& lane) const {
  std::lock_guard lock(core_->mu);
  auto it = core_->lanes.find(lane);
  return it == core_->lanes.end() ? 0 : it->second.limit;
}

}  // namespace lumora::calls

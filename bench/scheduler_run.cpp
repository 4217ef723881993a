// A run against a provider that admits 20 calls at once and answers 429
// with Retry-After: 1 beyond that: 200 chat_completion_invoke calls through
// the dispatcher, the fake answering each admitted call after 500 ms. Reports
// the run's time against the ideal (10 waves of the latency plus one wait),
// the answered and failed counts, and what the fake saw, for the provider's
// "Max parallel requests" at 20 and at 32.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>

#include "bench_world.h"

namespace {

using namespace lumora;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 200;
constexpr int kAdmitted = 20;
constexpr int kLatencyMs = 500;
// 200 / 20 gives 10 waves of 500 ms, so 5.0 s, plus the one-second wait makes 6.0 s. The first
// division is on integers, so kCalls should stay a multiple of kAdmitted or the last, partial wave
// drops out of the ideal.
constexpr double kIdealSeconds = (kCalls / kAdmitted) * kLatencyMs / 1000.0 + 1.0;

json chat_args(const std::string& provider_id, int i) {
  return {{"input", {{"providerId", provider_id},
                     {"modelId", "gpt-fake-mini"},
                     {"messages", json::array({{{"role", "user"}, {"content", "call " + std::to_string(i)}}})},
                     {"parameters", json::object()}}},
          {"taskId", "bench-" + std::to_string(i)}};
}

}  // namespace

int main() {
  auto world = bench::BenchWorld::start("scheduler-bench");
  if (!world) return 1;
  const std::string origin = world->origin;
  Dispatcher& dispatcher = *world->dispatcher;

  // Talks to the fake directly, past the dispatcher, so these requests take no part in the
  // scheduling being measured. A null body is sent as empty text. A failed client or send gives
  // null, and an answer that is not JSON gives a discarded value instead of an exception.
  auto control = [&](const char* method, const std::string& path, const json& body) -> json {
    auto client = http::Client::create();
    if (!client) return nullptr;
    http::Request r{method, origin + path, {{"Content-Type", "application/json"}}, body.is_null() ? "" : body.dump()};
    auto res = (*client)->send(r);
    return res ? json::parse(res->body, nullptr, false) : json(nullptr);
  };

  std::printf("%d calls; the fake admits %d at once (%d ms each), 429 with Retry-After: 1 beyond; ideal %.1f s\n",
              kCalls, kAdmitted, kLatencyMs, kIdealSeconds);
  // Each setting gets its own account, since the limit under test is stored with the provider.
  for (int max_parallel : {20, 32}) {
    auto id = world->add_provider("Bench " + std::to_string(max_parallel), max_parallel);
    if (!id) break;
    const std::string& provider_id = *id;
    control("POST", "/__control/rate_limit",
            {{"concurrent", kAdmitted}, {"latencyMs", kLatencyMs}, {"retryAfter", "1"}, {"headerForm", "retry-after"}});
    // The callbacks hold references to these locals, so this scope must not end before the last
    // callback has run. The wait on remaining ensures that, and needs each call to report exactly
    // once, failed or not.
    std::mutex mu;
    std::condition_variable all_done;
    int remaining = kCalls, failures = 0, attempts = 0;
    std::string first_failure;
    auto start = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
      dispatcher.invoke("chat_completion_invoke", chat_args(provider_id, i), [&](Result<json> r) {
        std::lock_guard lock(mu);
        if (!r) {
          ++failures;
          if (first_failure.empty()) first_failure = r.error();
        } else {
          // Failed calls add nothing here. If all 200 are answered at the first attempt the sum is
          // 200, and anything above that is repeated requests.
          attempts += (*r)["attempts"].get<int>();
        }
        // Notifying while the lock is held keeps the waiting thread from leaving the scope and
        // destroying the condition variable during the notification.
        if (--remaining == 0) all_done.notify_all();
      });
    }
    {
      std::unique_lock lock(mu);
      all_done.wait(lock, [&] { return remaining == 0; });
    }
    // Taken before the fake is asked for its counts, so that request is not part of the run's
    // time.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    json seen = control("GET", "/__control/rate_limit", nullptr);
    std::printf("max parallel %d: %.2f s (%.2f x ideal), answered %d, failed %d, requests sent by answered calls %d; "
                "fake: %s\n",
                max_parallel, seconds, seconds / kIdealSeconds, kCalls - failures, failures, attempts,
                seen.dump().c_str());
    if (!first_failure.empty()) std::printf("  first failure: %s\n", first_failure.c_str());
  }
  return 0;
}

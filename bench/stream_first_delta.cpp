// Time to the first text of a streamed reply: one chat_completion_invoke with
// "stream" and a taskId through the dispatcher, against a fake OpenAI
// provider that sends its reply in five pieces 500 ms apart (2.5 s in all).
// Reports, over several calls, when the first "chat_completion_delta" event
// was emitted, when the answer came, its firstTokenMs and how many delta
// events carried the text.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "bench_world.h"

namespace {

using namespace lumora;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr int kPieceMs = 500;

json chat_args(const std::string& provider_id, const std::string& task_id) {
  return {{"taskId", task_id},
          {"input", {{"providerId", provider_id},
                     {"modelId", "gpt-fake-mini"},
                     {"messages", json::array({{{"role", "user"}, {"content", "tell me a story"}}})},
                     {"parameters", json::object()},
                     {"stream", true}}}};
}

// Sorts its own copy, so the caller's samples keep their run order. The five samples here give
// index 2, the true middle; an even count would give the upper of the two middle values, not their
// mean.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main() {
  auto world = bench::BenchWorld::start("stream", [](fakes::FakeProviderServer& server) {
    server.stream_mode({{"pieceMs", kPieceMs}});
  });
  if (!world) return 1;
  auto provider = world->add_provider("Bench stream", 16);
  if (!provider) return 1;

  // Guards current_task, first_delta and deltas, which the event handler and the run loop below
  // both use.
  std::mutex mu;
  std::condition_variable seen;
  std::string current_task;
  Clock::time_point first_delta{};
  int deltas = 0;
  world->dispatcher->state().events.attach([&](std::string_view name, const json& payload) {
    if (name != "chat_completion_delta") return;
    std::lock_guard lock(mu);
    // A delta that still arrives from an earlier run carries that run's id and is dropped, so it
    // cannot count towards this one.
    if (payload.value("taskId", "") != current_task) return;
    // The count is tested before it is raised, so just the first delta of a run sets the time.
    if (deltas++ == 0) first_delta = Clock::now();
    seen.notify_all();
  });

  std::vector<double> first_ms, total_ms, first_token_ms, events;
  for (int run = 0; run < kRuns; ++run) {
    const std::string task = "bench-" + std::to_string(run);
    {
      // The lock ends with this block, before the call. Held across the call, it would block the
      // handler that has to record the deltas.
      std::lock_guard lock(mu);
      current_task = task;
      deltas = 0;
      first_delta = {};
    }
    const auto start = Clock::now();
    auto answer = world->call("chat_completion_invoke", chat_args(*provider, task));
    const auto end = Clock::now();
    if (!answer) {
      std::fprintf(stderr, "streamed call failed: %s\n", answer.error().c_str());
      return 1;
    }
    std::lock_guard lock(mu);
    first_ms.push_back(ms_between(start, first_delta));
    total_ms.push_back(ms_between(start, end));
    // An answer without the key counts as 0 and would pull the median down.
    first_token_ms.push_back((*answer).value("firstTokenMs", 0.0));
    events.push_back(deltas);
  }
  world->dispatcher->state().events.detach();

  std::printf("bench_stream_first_delta: %d streamed calls, reply in 5 pieces %d ms apart\n", kRuns, kPieceMs);
  // A failed call has already returned, so each vector holds kRuns samples here. The min and max
  // are dereferenced unchecked, so kRuns must stay at least 1.
  std::printf("  first delta event   median %7.1f ms  (min %.1f, max %.1f)\n", median(first_ms),
              *std::min_element(first_ms.begin(), first_ms.end()), *std::max_element(first_ms.begin(), first_ms.end()));
  std::printf("  answer (last byte)  median %7.1f ms\n", median(total_ms));
  std::printf("  firstTokenMs        median %7.1f ms\n", median(first_token_ms));
  std::printf("  delta events / call median %7.1f\n", median(events));
  // A ratio of two medians, which may come from different runs: medians of 500 ms and 2500 ms
  // would print 20.0 %.
  std::printf("  first delta at %.1f %% of the streamed call\n", 100.0 * median(first_ms) / median(total_ms));
  return 0;
}

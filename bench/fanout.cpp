// Fan-out of one studio run: 200 chat_completion_invoke calls started at once
// through the dispatcher, against a fake OpenAI-compatible provider that
// answers each request after 500 ms. Reports the batch's wall time as a ratio
// to one request, the threads and peak memory of this process, and the same
// batch pushed through a fixed pool of 4 workers as the baseline.
//
// The calls go to four provider accounts of 50 each, below the 64 calls in
// flight one account may have, so the scheduler adds no wave of its own.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "bench_world.h"
#include "provider_http/chat.h"
#include "db/provider_access.h"

namespace {

using namespace lumora;
using Clock = std::chrono::steady_clock;

constexpr int kPairs = 200;
constexpr int kDelayMs = 500;
constexpr int kProviders = 4;

int current_threads() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Samples the thread count until stopped; keeps the maximum.
class ThreadSampler {
 public:
  ThreadSampler() : worker_([this] {
      while (!stop_) {
        peak_ = std::max(peak_.load(), current_threads());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }) {}
  int stop() {
    stop_ = true;
    worker_.join();
    return peak_ - 1;  // without the sampler itself
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> peak_{0};
  std::thread worker_;
};

json chat_args(const std::string& provider_id, int i) {
  return {{"input", {{"providerId", provider_id},
                     {"modelId", "gpt-fake-mini"},
                     {"messages", json::array({{{"role", "user"}, {"content", "pair " + std::to_string(i)}}})},
                     {"parameters", {{"temperature", 0.2}}}}}};
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main() {
  auto world = bench::BenchWorld::start("fanout", [](fakes::FakeProviderServer& server) {
    fakes::Script slow;
    slow.method = "POST";
    slow.path = "/oa/v1/chat/completions";
    slow.delay_ms = kDelayMs;
    slow.body = R"({"choices":[{"index":0,"message":{"role":"assistant","content":"ok"}}]})";
    server.script(slow);
  });
  if (!world) return 1;
  Dispatcher& dispatcher = *world->dispatcher;
  auto call = [&](std::string_view name, const json& args) { return world->call(name, args); };
  // A provider allows at most 64 calls in flight, so the batch is spread over
  // four accounts: every call can be in flight at once, as the pool allows.
  std::vector<std::string> providers;
  for (int p = 0; p < kProviders; ++p) {
    auto id = world->add_provider("Bench " + std::to_string(p), 64);
    if (!id) return 1;
    providers.push_back(*id);
  }
  const std::string& provider_id = providers.front();

  // One request, warmed once.
  (void)call("chat_completion_invoke", chat_args(provider_id, -1));
  auto t1 = Clock::now();
  auto one = call("chat_completion_invoke", chat_args(provider_id, 0));
  double single = seconds_since(t1);
  if (!one) std::fprintf(stderr, "single request failed: %s\n", one.error().c_str());

  // The part of each call that runs under the database lock, one after another.
  auto lookups = Clock::now();
  for (int i = 0; i < kPairs; ++i) {
    auto guard = dispatcher.state().db.lock();
    if (guard) (void)db::read_provider_access(*guard, dispatcher.state().data_dir, provider_id);
  }
  double lookup_each_ms = seconds_since(lookups) * 1000.0 / kPairs;

  int threads_before = current_threads();
  long rss_before = peak_rss_kib();
  std::printf("fan-out of %d chat_completion_invoke calls, provider answers after %d ms\n", kPairs, kDelayMs);
  std::printf("one request: %.3f s; kind and key lookup under the lock: %.3f ms each\n", single, lookup_each_ms);

  for (int round = 1; round <= 3; ++round) {
    ThreadSampler sampler;
    std::mutex mu;
    std::condition_variable all_done;
    int remaining = kPairs, failures = 0;
    std::vector<double> done_at(kPairs);
    auto start = Clock::now();
    for (int i = 0; i < kPairs; ++i) {
      dispatcher.invoke("chat_completion_invoke", chat_args(providers[i % kProviders], i), [&, i](Result<json> r) {
        std::lock_guard lock(mu);
        done_at[i] = seconds_since(start);
        if (!r) ++failures;
        if (--remaining == 0) all_done.notify_all();
      });
    }
    {
      std::unique_lock lock(mu);
      all_done.wait(lock, [&] { return remaining == 0; });
    }
    double batch = seconds_since(start);
    double first = *std::min_element(done_at.begin(), done_at.end());
    double last = *std::max_element(done_at.begin(), done_at.end());
    int peak_threads = sampler.stop();
    std::printf("dispatcher round %d: batch %.3f s, ratio %.2f, failures %d, peak threads %d (idle %d), "
                "peak RSS %.1f MiB (before %.1f MiB); first answer %.3f s, last %.3f s\n",
                round, batch, batch / single, failures, peak_threads, threads_before, peak_rss_kib() / 1024.0,
                rss_before / 1024.0, first, last);
  }

  // Diagnostic: the same batch on a thread per call, with the kind and key
  // read once up front, so no call waits for the database lock.
  {
    auto access = [&] {
      auto guard = dispatcher.state().db.lock();
      return db::read_provider_access(*guard, dispatcher.state().data_dir, provider_id);
    }();
    std::vector<std::thread> calls;
    std::atomic<int> failed{0};
    auto start = Clock::now();
    for (int i = 0; i < kPairs; ++i) {
      calls.emplace_back([&, i] {
        json args = chat_args(provider_id, i)["input"];
        provider_http::ChatInput in{args["modelId"], args["messages"], args["parameters"]};
        AppState& st = dispatcher.state();
        if (!provider_http::chat_for_kind(*st.http, st.settings, access->kind, in, access->key)) ++failed;
      });
    }
    for (auto& t : calls) t.join();
    double batch = seconds_since(start);
    std::printf("without the database step: batch %.3f s, ratio %.2f, failures %d\n", batch, batch / single,
                failed.load());
  }

  // Baseline: the same calls through a fixed pool of 4 workers.
  const Command* chat = dispatcher.find("chat_completion_invoke");
  std::deque<json> queue;
  for (int i = 0; i < kPairs; ++i) queue.push_back(chat_args(provider_id, i));
  std::mutex qmu;
  std::atomic<int> failures{0};
  auto start = Clock::now();
  std::vector<std::thread> pool;
  for (int w = 0; w < 4; ++w) {
    pool.emplace_back([&] {
      for (;;) {
        json args;
        {
          std::lock_guard lock(qmu);
          if (queue.empty()) return;
          args = std::move(queue.front());
          queue.pop_front();
        }
        if (!run_guarded(*chat, dispatcher.state(), args)) ++failures;
      }
    });
  }
  for (auto& t : pool) t.join();
  double baseline = seconds_since(start);
  std::printf("baseline (fixed pool of 4 workers): batch %.3f s, ratio %.2f, failures %d\n", baseline,
              baseline / single, failures.load());
  return 0;
}

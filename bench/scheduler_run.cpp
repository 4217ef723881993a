// A run against a provider that admits 20 calls at once and answers 429
// with Retry-After: 1 beyond that: 200 chat_completion_invoke calls through
// the dispatcher, the fake answering each admitted call after 500 ms. Reports
// the run's time against the ideal (10 waves of the latency plus one wait),
// the answered and failed counts, and what the fake saw, for the provider's
// "Max parallel requests" at 20 and at 32.
//
// The fake runs in a forked child so that its threads do not count.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>

#include "app/app_state.h"
#include "app/dispatcher.h"
#include "base/ids.h"
#include "commands/command_table.h"
#include "fake_server.h"

namespace {

using namespace lumora;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 200;
constexpr int kAdmitted = 20;
constexpr int kLatencyMs = 500;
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
  int ready[2];
  if (pipe(ready) != 0) return 1;
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    auto server = fakes::FakeProviderServer::start(0);
    int port = server->port();
    if (write(ready[1], &port, sizeof port) != sizeof port) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  int port = 0;
  if (read(ready[0], &port, sizeof port) != sizeof port) return 1;
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);

  auto control = [&](const char* method, const std::string& path, const json& body) -> json {
    auto client = http::Client::create();
    if (!client) return nullptr;
    http::Request r{method, origin + path, {{"Content-Type", "application/json"}}, body.is_null() ? "" : body.dump()};
    auto res = (*client)->send(r);
    return res ? json::parse(res->body, nullptr, false) : json(nullptr);
  };

  auto dir = std::filesystem::temp_directory_path() / ("lumora-scheduler-bench-" + new_uuid());
  BuildSettings settings = BuildSettings::defaults();
  settings.openaiBase = origin + "/oa/v1";
  auto state = setup_app_state(dir, settings);
  if (!state) {
    std::fprintf(stderr, "setup failed: %s\n", state.error().c_str());
    kill(child, SIGTERM);
    return 1;
  }
  Dispatcher dispatcher(*state, command_table());
  auto call = [&](std::string_view name, const json& args) {
    std::promise<Result<json>> p;
    auto f = p.get_future();
    dispatcher.invoke(name, args, [&p](Result<json> r) { p.set_value(std::move(r)); });
    return f.get();
  };

  std::printf("%d calls; the fake admits %d at once (%d ms each), 429 with Retry-After: 1 beyond; ideal %.1f s\n",
              kCalls, kAdmitted, kLatencyMs, kIdealSeconds);
  for (int max_parallel : {20, 32}) {
    auto provider = call("providers_upsert", {{"input", {{"name", "Bench " + std::to_string(max_parallel)},
                                                         {"providerKind", "openai"},
                                                         {"apiKey", "sk-bench"},
                                                         {"maxParallelRequests", max_parallel}}}});
    if (!provider) {
      std::fprintf(stderr, "providers_upsert failed: %s\n", provider.error().c_str());
      break;
    }
    const std::string provider_id = (*provider)["id"].get<std::string>();
    control("POST", "/__control/rate_limit",
            {{"concurrent", kAdmitted}, {"latencyMs", kLatencyMs}, {"retryAfter", "1"}, {"headerForm", "retry-after"}});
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
          attempts += (*r)["attempts"].get<int>();
        }
        if (--remaining == 0) all_done.notify_all();
      });
    }
    {
      std::unique_lock lock(mu);
      all_done.wait(lock, [&] { return remaining == 0; });
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    json seen = control("GET", "/__control/rate_limit", nullptr);
    std::printf("max parallel %d: %.2f s (%.2f x ideal), answered %d, failed %d, requests sent by answered calls %d; "
                "fake: %s\n",
                max_parallel, seconds, seconds / kIdealSeconds, kCalls - failures, failures, attempts,
                seen.dump().c_str());
    if (!first_failure.empty()) std::printf("  first failure: %s\n", first_failure.c_str());
  }

  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  std::filesystem::remove_all(dir);
  return 0;
}

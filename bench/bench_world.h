#pragma once
// What the dispatcher benchmarks share: a fake provider in a forked child
// (forked before this process has threads, so its threads and memory do not
// count), an application state on a fresh data directory pointed at it, and a
// blocking call through the dispatcher.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/dispatcher.h"
#include "base/ids.h"
#include "commands/command_table.h"
#include "fake_server.h"

namespace lumora::bench {

class BenchWorld {
 public:
  // Starts the fake (`script` prepares it in the child) and the state; on
  // failure says why on stderr and returns nothing.
  static std::unique_ptr<BenchWorld> start(std::string_view name,
                                           const std::function<void(fakes::FakeProviderServer&)>& script = {}) {
    int ready[2];
    if (pipe(ready) != 0) return nullptr;
    pid_t child = fork();
    if (child < 0) return nullptr;
    if (child == 0) {
      close(ready[0]);
      auto server = fakes::FakeProviderServer::start(0);
      if (script) script(*server);
      int port = server->port();
      if (write(ready[1], &port, sizeof port) != sizeof port) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    std::unique_ptr<BenchWorld> world(new BenchWorld(child));
    int port = 0;
    bool read_port = read(ready[0], &port, sizeof port) == sizeof port;
    close(ready[0]);
    if (!read_port) return nullptr;
    world->origin = "http://127.0.0.1:" + std::to_string(port);
    world->dir = std::filesystem::temp_directory_path() / ("lumora-" + std::string(name) + "-" + new_uuid());
    BuildSettings settings = BuildSettings::defaults();
    settings.openaiBase = world->origin + "/oa/v1";
    auto state = setup_app_state(world->dir, settings);
    if (!state) {
      std::fprintf(stderr, "setup failed: %s\n", state.error().c_str());
      return nullptr;
    }
    world->dispatcher = std::make_unique<Dispatcher>(*state, command_table());
    return world;
  }

  BenchWorld(const BenchWorld&) = delete;
  BenchWorld& operator=(const BenchWorld&) = delete;
  ~BenchWorld() {
    dispatcher.reset();
    kill(child_, SIGTERM);
    waitpid(child_, nullptr, 0);
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }

  Result<json> call(std::string_view name, const json& args) const {
    std::promise<Result<json>> p;
    auto f = p.get_future();
    dispatcher->invoke(name, args, [&p](Result<json> r) { p.set_value(std::move(r)); });
    return f.get();
  }

  // A provider account of the fake's OpenAI family; its id, or nothing
  // (said on stderr).
  std::optional<std::string> add_provider(const std::string& name, int max_parallel) const {
    auto provider = call("providers_upsert", {{"input",
                                               {{"name", name},
                                                {"providerKind", "openai"},
                                                {"apiKey", "sk-bench"},
                                                {"maxParallelRequests", max_parallel}}}});
    if (!provider) {
      std::fprintf(stderr, "providers_upsert failed: %s\n", provider.error().c_str());
      return std::nullopt;
    }
    // The record comes as the text a transport sends.
    return json::parse(json_text::to_text(*provider))["id"].get<std::string>();
  }

  std::string origin;
  std::filesystem::path dir;
  std::unique_ptr<Dispatcher> dispatcher;

 private:
  explicit BenchWorld(pid_t child) : child_(child) {}
  pid_t child_;
};

}  // namespace lumora::bench

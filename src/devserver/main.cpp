// lumora-devserver --data-dir DIR [--port N] [--token T] [--settings FILE]
//                  [--http-timeout-ms N]
//
// --http-timeout-ms replaces the HTTP client's 300 s overall limit, so fault
// tests can see a stalled provider time out within seconds.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "base/allocator.h"
#include "base/data_dir.h"
#include "commands/command_table.h"
#include "base/ids.h"
#include "devserver/server.h"

using namespace lumora;

namespace {

int usage() {
  std::cerr << "usage: lumora-devserver --data-dir DIR [--port N] [--token T] [--settings FILE] [--http-timeout-ms N]\n";
  return 2;
}

std::string random_token() { return new_uuid() + new_uuid().substr(0, 8); }

}  // namespace

int main(int argc, char** argv) {
  tune_allocator();
  std::string data_dir, token, settings_file;
  int port = 0;
  http::ClientOptions http_options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--data-dir" && (v = value())) data_dir = v;
    else if (arg == "--token" && (v = value())) token = v;
    else if (arg == "--settings" && (v = value())) settings_file = v;
    else if (arg == "--port" && (v = value())) {
      try { port = std::stoi(v); } catch (...) { return usage(); }
    } else if (arg == "--http-timeout-ms" && (v = value())) {
      try { http_options.overall_timeout = std::chrono::milliseconds(std::stol(v)); } catch (...) { return usage(); }
      if (http_options.overall_timeout.count() <= 0) return usage();
    } else return usage();
  }
  if (data_dir.empty()) return usage();
  if (token.empty()) token = random_token();
  std::signal(SIGPIPE, SIG_IGN);

  auto settings = settings_file.empty() ? Result<BuildSettings>(BuildSettings::defaults())
                                        : BuildSettings::with_overrides_from(settings_file);
  if (!settings) {
    std::cerr << settings.error() << "\n";
    return 1;
  }
  std::error_code ec;
  auto dir = std::filesystem::absolute(data_dir, ec);
  if (ec) {
    std::cerr << kNoDataDir << "\n";
    return 1;
  }
  auto state = setup_app_state(dir, std::move(*settings), http_options);
  if (!state) {
    std::cerr << state.error() << "\n";
    return 1;
  }
  // Batches an earlier session left running are taken up again.
  (*state)->batches->start();

  auto dispatcher = std::make_shared<Dispatcher>(std::move(*state), command_table());
  devserver::DevServer server(dispatcher, token);
  auto bound = server.bind(port);
  if (!bound) {
    std::cerr << bound.error() << "\n";
    return 1;
  }
  std::string base = "http://127.0.0.1:" + std::to_string(*bound);
  std::cout << "listening on " << base << "\n"
            << "token: " << token << "\n"
            << "open: " << base << "/?token=" << token << std::endl;
  server.serve();
  return 0;
}

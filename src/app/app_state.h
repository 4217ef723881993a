#pragma once
// The only shared state: the database behind its lock, the HTTP client, the
// settings it was built with and the invocations that can be stopped.
// Created once by the setup step.

#include <filesystem>
#include <functional>
#include <string>
#include <memory>

#include "app/running_tasks.h"
#include "base/build_settings.h"
#include "base/json_text.h"
#include "calls/call_scheduler.h"
#include "db/db_lock.h"
#include "base/result.h"
#include "http/http_client.h"

namespace lumora {

struct AppState {
  AppState(BuildSettings s, std::filesystem::path dir, db::Connection conn, std::unique_ptr<http::Client> client)
      : settings(std::move(s)), data_dir(std::move(dir)), db(std::move(conn)), http(std::move(client)) {}

  const BuildSettings settings;
  const std::filesystem::path data_dir;
  DbLock db;
  const std::unique_ptr<http::Client> http;
  // Invocations the front end may stop (chat_completion_cancel).
  RunningTasks tasks;
  // Every provider chat call goes through it (per-provider limits, retries).
  calls::Scheduler calls;
  // Sends a native event to the page. Each transport sets it once, before
  // the first command runs; it must be safe to call from any thread. Unset
  // (no transport), events are dropped.
  std::function<void(std::string_view name, const json& payload)> emit_event;
  // Hands a web address to the system's default browser. The shell sets it
  // once, before the first command runs; it must be safe to call from any
  // thread. Unset (no shell), open_auth_in_browser fails.
  std::function<Status(const std::string&)> open_in_browser;
};

// Steps 2 to 4 of start-up for a resolved data directory: open and migrate
// "lumora.db" ("Database init failed: …"), build the HTTP client
// ("HTTP client: …") and bundle them. `http_options` are the client's
// defaults except where a test program needs a shorter limit.
Result<std::shared_ptr<AppState>> setup_app_state(const std::filesystem::path& data_dir, BuildSettings settings,
                                                  http::ClientOptions http_options = {});

}  // namespace lumora

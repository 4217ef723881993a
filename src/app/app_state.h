#pragma once
// The only shared state: the database behind its lock, the HTTP client, the
// settings it was built with and the invocations that can be stopped.
// Created once by the setup step.

#include <filesystem>
#include <functional>
#include <string>
#include <memory>

#include "app/event_sink.h"
#include "app/running_tasks.h"
#include "app/system_opener.h"
#include "app/task_pool.h"
#include "base/build_settings.h"
#include "base/json_text.h"
#include "calls/call_scheduler.h"
#include "calls/delta_pacer.h"
#include "db/db_lock.h"
#include "base/result.h"
#include "http/http_client.h"
#include "runs/batch_service.h"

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
  // Native events for the page; each transport attaches its sender.
  EventSink events;
  // Paces the text of streamed replies into "chat_completion_delta" events;
  // declared after `events`, so it stops before they go.
  calls::DeltaPacer deltas;
  // The system's opener (the shell's platform). The shell sets it once,
  // before the first command runs, and keeps it alive while commands run.
  // Unset (no shell), the commands that open things fail.
  SystemOpener* opener = nullptr;
  // The batch service's own workers (its live and judge calls), apart from
  // the commands' pool so a large run never starves commands.
  std::shared_ptr<TaskPool> batch_pool;
  // Batch runs: made by the setup step (absent in a state built by hand);
  // its poller starts when the shell or devserver calls start(). Declared
  // last, so it stops before everything it uses goes.
  std::unique_ptr<runs::BatchService> batches;
};

// Steps 2 to 4 of start-up for a resolved data directory: open and migrate
// "lumora.db" ("Database init failed: …"), build the HTTP client
// ("HTTP client: …") and bundle them. `http_options` are the client's
// defaults except where a test program needs a shorter limit.
Result<std::shared_ptr<AppState>> setup_app_state(const std::filesystem::path& data_dir, BuildSettings settings,
                                                  http::ClientOptions http_options = {});

}  // namespace lumora

#include "app/app_state.h"

#include "base/data_dir.h"
#include "base/write_whole.h"
#include "db/history_media.h"
#include "db/history_store.h"
#include "db/init.h"
#include "db/scenario_media.h"
#include "db/sqlite.h"

#include <sys/resource.h>

namespace lumora {
namespace {

// A kill just as a transaction began leaves an empty journal, which SQLite
// rightly ignores (it is not hot) but removes only at the next write. One
// small write (the user version, set to what it is) takes it away now, under
// SQLite's own locking, so another process's live journal is never touched.
void clear_idle_journal(db::Connection& conn, const std::filesystem::path& db_file) {
  std::error_code ec;
  if (!std::filesystem::exists(db_file.string() + "-journal", ec)) return;
  std::int64_t current = 0;
  {
    auto version = db::Statement::prepare(conn.get(), "PRAGMA user_version");
    if (!version) return;
    auto row = version->step();
    if (!row || !*row) return;
    current = version->int64(0);
  }  // finished before the write
  const std::string sql = "PRAGMA user_version = " + std::to_string(current);
  (void)conn.exec(sql.c_str());
}

// Desktops start programs with a soft limit of 1,024 open files while the
// hard limit is far higher; a large run wants more than the soft one.
void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

// Enough for a few provider accounts' batches of judges and live calls at once.
constexpr std::size_t kBatchWorkers = 32;

void attach_batch_service(AppState& state) {
  state.batch_pool = std::make_shared<TaskPool>(kBatchWorkers);
  runs::BatchTiming timing;
  if (state.settings.batchPollFirstMs > 0) timing.first_poll = std::chrono::milliseconds(state.settings.batchPollFirstMs);
  if (state.settings.batchPollMaxMs > 0) timing.max_poll = std::chrono::milliseconds(state.settings.batchPollMaxMs);
  EventSink* events = &state.events;
  runs::BatchService::Env env{
      state.db,
      state.data_dir,
      *state.http,
      state.settings,
      state.calls,
      [pool = state.batch_pool](std::function<void()> task) { return pool->post(std::move(task)); },
      [events](std::string_view name, json payload) { events->emit(name, payload); },
      timing,
  };
  state.batches = std::make_unique<runs::BatchService>(std::move(env));
}

}  // namespace

Result<std::shared_ptr<AppState>> setup_app_state(const std::filesystem::path& data_dir, BuildSettings settings,
                                                  http::ClientOptions http_options) {
  raise_open_file_limit();
  // Owner-only: it holds the database, the master key and the webview's data.
  if (auto made = create_data_dir(data_dir); !made) return fail("Database init failed: " + made.error());
  // Temporaries a crash left behind hold nothing anyone acknowledged.
  remove_stale_temporaries(data_dir, false);
  remove_stale_temporaries(data_dir / "downloads", true);
  auto conn = db::init_db(data_dir / "lumora.db");
  if (!conn) return fail("Database init failed: " + conn.error());
  clear_idle_journal(*conn, data_dir / "lumora.db");
  db::remove_unrecorded_media(conn->get(), data_dir / "downloads" / "history");
  db::remove_unowned_scenario_media(conn->get(), data_dir / "downloads" / "scenarios");
  auto client = http::Client::create(http_options);
  if (!client) return fail("HTTP client: " + client.error());  // the connection closes with `conn`
  auto state = std::make_shared<AppState>(std::move(settings), data_dir, std::move(*conn), std::move(*client));
  attach_batch_service(*state);
  return state;
}

}  // namespace lumora

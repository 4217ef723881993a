#include "app/app_state.h"

#include "base/data_dir.h"
#include "base/write_whole.h"
#include "db/init.h"

#include <sys/resource.h>

namespace lumora {
namespace {

// Desktops start programs with a soft limit of 1,024 open files while the
// hard limit is far higher; a large run wants more than the soft one.
void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

Result<std::shared_ptr<AppState>> setup_app_state(const std::filesystem::path& data_dir, BuildSettings settings) {
  raise_open_file_limit();
  // Owner-only: it holds the database, the master key and the webview's data.
  if (auto made = create_data_dir(data_dir); !made) return fail("Database init failed: " + made.error());
  // Temporaries a crash left behind hold nothing anyone acknowledged.
  remove_stale_temporaries(data_dir, false);
  remove_stale_temporaries(data_dir / "downloads", true);
  auto conn = db::init_db(data_dir / "lumora.db");
  if (!conn) return fail("Database init failed: " + conn.error());
  auto client = http::Client::create();
  if (!client) return fail("HTTP client: " + client.error());  // the connection closes with `conn`
  return std::make_shared<AppState>(std::move(settings), data_dir, std::move(*conn), std::move(*client));
}

}  // namespace lumora

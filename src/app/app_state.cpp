#include "app/app_state.h"

#include "base/data_dir.h"
#include "base/write_whole.h"
#include "db/init.h"

namespace lumora {

Result<std::shared_ptr<AppState>> setup_app_state(const std::filesystem::path& data_dir, BuildSettings settings,
                                                  http::ClientOptions http_options) {
  // Owner-only: it holds the database, the master key and the webview's data.
  if (auto made = create_data_dir(data_dir); !made) return fail("Database init failed: " + made.error());
  // Temporaries a crash left behind hold nothing anyone acknowledged.
  remove_stale_temporaries(data_dir, false);
  remove_stale_temporaries(data_dir / "downloads", true);
  auto conn = db::init_db(data_dir / "lumora.db");
  if (!conn) return fail("Database init failed: " + conn.error());
  auto client = http::Client::create(http_options);
  if (!client) return fail("HTTP client: " + client.error());  // the connection closes with `conn`
  return std::make_shared<AppState>(std::move(settings), data_dir, std::move(*conn), std::move(*client));
}

}  // namespace lumora

#include "db/init.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/data_dir.h"

#include <algorithm>

#include "crypto/credential_store.h"
#include "db/batch_store.h"
#include "db/cloud_session.h"
#include "db/history_store.h"
#include "db/keyring_migration.h"

namespace lumora::db {
namespace {

// How long a statement waits for another process's lock, above all the
// migrations of a second instance starting at the same moment.
constexpr int kBusyTimeoutMs = 10000;

constexpr const char* kCreateBase = R"sql(
CREATE TABLE IF NOT EXISTS providers (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  provider_kind TEXT NOT NULL DEFAULT 'openai',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS scenarios (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT,
  tags TEXT,
  studio_state TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS recent_sessions (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  payload TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS offline_drafts (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS cached_prompts (
  id TEXT PRIMARY KEY,
  prompt_hash TEXT NOT NULL,
  content TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_cached_prompts_hash ON cached_prompts(prompt_hash);
)sql";

// Tables from before provider kinds existed are rebuilt; only the four
// columns every layout had are carried over.
constexpr const char* kAddProviderKind = R"sql(
CREATE TABLE providers_new (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  provider_kind TEXT NOT NULL DEFAULT 'openai',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
INSERT INTO providers_new (id, name, provider_kind, created_at, updated_at)
  SELECT id, name, 'openai', created_at, updated_at FROM providers;
DROP TABLE providers;
ALTER TABLE providers_new RENAME TO providers;
)sql";

constexpr const char* kCreateSavedModels = R"sql(
CREATE TABLE saved_models (
  id TEXT PRIMARY KEY,
  provider_id TEXT NOT NULL,
  model_id TEXT NOT NULL,
  display_name TEXT NOT NULL,
  modality TEXT NOT NULL,
  reference_image INTEGER NOT NULL DEFAULT 0,
  reference_audio INTEGER NOT NULL DEFAULT 0,
  accepts_file_attachments INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  FOREIGN KEY (provider_id) REFERENCES providers(id) ON DELETE CASCADE,
  UNIQUE (provider_id, model_id)
);
CREATE INDEX IF NOT EXISTS idx_saved_models_provider ON saved_models(provider_id);
)sql";

bool has(const std::vector<std::string>& columns, const char* name) {
  return std::find(columns.begin(), columns.end(), name) != columns.end();
}

// Custom endpoints came later: the base address the user gave, NULL for
// every kind whose base is a build setting.
Status add_provider_base_url(Connection& conn) {
  LU_ASSIGN_OR_RETURN(auto columns, table_columns(conn.get()));
  if (has(columns, "base_url")) return {};
  return conn.exec("ALTER TABLE providers ADD COLUMN base_url TEXT");
}

// Every step reads the schema and then changes it, so the steps run in one
// exclusive transaction: a second process starting on the same file waits
// for the first to finish (busy timeout) instead of repeating its changes.
Status migrate_schema(Connection& conn) {
  sqlite3* raw = conn.get();
  LU_TRY(conn.exec(kCreateBase));

  LU_ASSIGN_OR_RETURN(auto columns, table_columns(raw));
  if (!has(columns, "provider_kind")) LU_TRY(conn.exec(kAddProviderKind));

  LU_ASSIGN_OR_RETURN(columns, table_columns(raw));
  if (!has(columns, "api_key_encrypted")) LU_TRY(conn.exec("ALTER TABLE providers ADD COLUMN api_key_encrypted TEXT"));

  // Call settings came later; older rows get the defaults.
  if (!has(columns, "max_parallel_requests")) {
    LU_TRY(conn.exec("ALTER TABLE providers ADD COLUMN max_parallel_requests INTEGER NOT NULL DEFAULT 16"));
  }
  if (!has(columns, "max_attempts")) {
    LU_TRY(conn.exec("ALTER TABLE providers ADD COLUMN max_attempts INTEGER NOT NULL DEFAULT 4"));
  }

  LU_ASSIGN_OR_RETURN(auto count, Statement::prepare(raw, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='saved_models'"));
  LU_ASSIGN_OR_RETURN(auto row, count.step());
  if (row && count.int64(0) <= 0) LU_TRY(conn.exec(kCreateSavedModels));
  // Prices came later; a saved model without one has no known price.
  LU_ASSIGN_OR_RETURN(auto price, Statement::prepare(
      raw, "SELECT COUNT(*) FROM pragma_table_info('saved_models') WHERE name = 'input_price_per_mtok'"));
  LU_ASSIGN_OR_RETURN(auto priced, price.step());
  if (priced && price.int64(0) == 0) {
    LU_TRY(conn.exec("ALTER TABLE saved_models ADD COLUMN input_price_per_mtok REAL;"
                     "ALTER TABLE saved_models ADD COLUMN output_price_per_mtok REAL;"));
  }
  LU_TRY(add_provider_base_url(conn));
  // Run history and the cloud session came later; an older database gains their tables here.
  LU_TRY(create_history_tables(raw));
  LU_TRY(create_cloud_session_table(raw));
  // Batch runs came later still.
  return create_batch_tables(raw);
}

}  // namespace

Result<std::vector<std::string>> table_columns(sqlite3* db) {
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(db, std::string("PRAGMA table_info(") + "providers" + ")"));
  return stmt.column_texts(1);
}

Result<Connection> init_db(const std::filesystem::path& path, CredentialStore* store) {
  const bool plain_file = path != ":memory:" && path.string().rfind("file:", 0) != 0;
  if (plain_file) {
    if (!path.parent_path().empty()) (void)create_data_dir(path.parent_path());  // failure shows on open
    // The database holds the encrypted keys: owner-only from the first byte.
    // SQLite gives its journal files the database file's permissions.
    if (int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
  }

  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection conn(raw);
  if (rc != SQLITE_OK) return fail(raw ? conn.last_error() : sqlite3_errstr(rc));
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  sqlite3_extended_result_codes(raw, 1);
  // Debian's SQLite leaves enforcement off by default; the store relies on it.
  LU_TRY(conn.exec("PRAGMA foreign_keys = ON;"));

  LU_TRY(conn.exec("BEGIN EXCLUSIVE;"));
  if (auto migrated = migrate_schema(conn); !migrated) {
    (void)conn.exec("ROLLBACK;");
    return std::move(migrated).take_error();
  }
  LU_TRY(conn.exec("COMMIT;"));

  if (store) {
    migrate_keyring_to_sqlite(raw, path.parent_path(), *store);
  } else {
    auto system = system_credential_store();
    migrate_keyring_to_sqlite(raw, path.parent_path(), *system);
  }

  LU_TRY(conn.exec("PRAGMA foreign_keys = ON;"));
  return conn;
}

}  // namespace lumora::db

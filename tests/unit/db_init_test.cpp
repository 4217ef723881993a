#include <gtest/gtest.h>

#include "db/init.h"
#include "store_test_support.h"

namespace lumora {
namespace {

using testing::FakeCredentialStore;
using testing::TempDir;

std::vector<std::string> strings(sqlite3* db, const std::string& sql) {
  auto stmt = db::Statement::prepare(db, sql);
  EXPECT_TRUE(stmt.ok()) << sql;
  std::vector<std::string> out;
  while (stmt.ok()) {
    auto row = stmt->step();
    if (!row.ok() || !*row) break;
    out.push_back(stmt->text(0));
  }
  return out;
}

// The layout as SQLite reports it (columns, types, defaults, keys, indexes,
// foreign keys), independent of how the CREATE texts were spelled.
std::string schema_of(sqlite3* db) {
  std::string out;
  for (const auto& table : strings(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
    out += table + ":\n";
    for (const auto& c : strings(db, "SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || COALESCE(dflt_value, '-') "
                                     "|| ' ' || pk FROM pragma_table_info('" + table + "')")) out += "  " + c + "\n";
    for (const auto& i : strings(db, "SELECT name || ' ' || \"unique\" FROM pragma_index_list('" + table + "') ORDER BY name"))
      out += "  index " + i + "\n";
    for (const auto& f : strings(db, "SELECT \"table\" || '.' || \"to\" || ' ' || on_delete FROM pragma_foreign_key_list('" + table + "')"))
      out += "  fk " + f + "\n";
  }
  return out;
}

db::Connection open_raw(const std::filesystem::path& path, const char* sql) {
  sqlite3* raw = nullptr;
  sqlite3_open(path.c_str(), &raw);
  db::Connection conn(raw);
  auto r = conn.exec(sql);
  EXPECT_TRUE(r.ok()) << r.error();
  return conn;
}

TEST(InitDb, NewDirectoryGetsTheFullSchemaAndNoKeyFile) {
  TempDir dir;
  FakeCredentialStore store;
  auto path = dir.path() / "nested" / "lumora-desktop" / "lumora.db";
  auto conn = db::init_db(path, &store);
  ASSERT_TRUE(conn.ok()) << conn.error();

  auto tables = strings(conn->get(), "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
  EXPECT_EQ(tables, (std::vector<std::string>{"batch_items", "batch_jobs", "cached_prompts", "cloud_sessions",
                                              "history_results", "history_runs", "offline_drafts", "providers",
                                              "recent_sessions", "saved_models", "scenarios"}));
  auto indexes = strings(conn->get(), "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name");
  EXPECT_EQ(indexes, (std::vector<std::string>{"idx_batch_items_position", "idx_batch_items_state",
                                               "idx_batch_jobs_open", "idx_batch_jobs_run", "idx_cached_prompts_hash",
                                               "idx_history_runs_recorded", "idx_saved_models_provider"}));
  auto columns = db::table_columns(conn->get());
  ASSERT_TRUE(columns.ok());
  EXPECT_EQ(*columns, (std::vector<std::string>{"id", "name", "provider_kind", "created_at", "updated_at",
                                                "api_key_encrypted", "max_parallel_requests", "max_attempts", "base_url"}));
  EXPECT_EQ(strings(conn->get(), "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
  EXPECT_FALSE(std::filesystem::exists(path.parent_path() / ".lu_master_key"));
}

// The whole layout of the last release without run history, with a row in
// every table.
constexpr const char* kLayoutBeforeHistory = R"sql(
CREATE TABLE providers (id TEXT PRIMARY KEY, name TEXT NOT NULL, provider_kind TEXT NOT NULL DEFAULT 'openai',
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL, api_key_encrypted TEXT);
CREATE TABLE scenarios (id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT, tags TEXT,
  studio_state TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE recent_sessions (id INTEGER PRIMARY KEY CHECK (id = 1), payload TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE offline_drafts (id TEXT PRIMARY KEY, title TEXT NOT NULL, body TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE cached_prompts (id TEXT PRIMARY KEY, prompt_hash TEXT NOT NULL, content TEXT NOT NULL,
  updated_at TEXT NOT NULL);
CREATE INDEX idx_cached_prompts_hash ON cached_prompts(prompt_hash);
CREATE TABLE saved_models (id TEXT PRIMARY KEY, provider_id TEXT NOT NULL, model_id TEXT NOT NULL,
  display_name TEXT NOT NULL, modality TEXT NOT NULL, reference_image INTEGER NOT NULL DEFAULT 0,
  reference_audio INTEGER NOT NULL DEFAULT 0, accepts_file_attachments INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
  FOREIGN KEY (provider_id) REFERENCES providers(id) ON DELETE CASCADE, UNIQUE (provider_id, model_id));
CREATE INDEX idx_saved_models_provider ON saved_models(provider_id);
INSERT INTO providers VALUES ('a','Alpha','openai','2024-01-01T00:00:00+00:00','2024-01-02T00:00:00+00:00',NULL);
INSERT INTO providers VALUES ('b','Beta','openai','2024-02-01T00:00:00+00:00','2024-02-02T00:00:00+00:00',NULL);
INSERT INTO scenarios VALUES ('s','S',NULL,'["t"]','{"prompt":"p"}','t1','t2');
INSERT INTO recent_sessions VALUES (1,'{"prompt":"r"}','t3');
INSERT INTO offline_drafts VALUES ('d','D','body','t4');
INSERT INTO cached_prompts VALUES ('c','h','content','t5');
)sql";

TEST(InitDb, LayoutBeforeHistoryKeepsEveryRowAndGainsEmptyHistoryTables) {
  TempDir dir;
  FakeCredentialStore store;
  auto path = dir.path() / "lumora.db";
  open_raw(path, kLayoutBeforeHistory);
  auto conn = db::init_db(path, &store);
  ASSERT_TRUE(conn.ok()) << conn.error();
  sqlite3* db = conn->get();
  EXPECT_EQ(strings(db, "SELECT id || name || tags || studio_state || created_at || updated_at FROM scenarios"),
            std::vector<std::string>{"sS[\"t\"]{\"prompt\":\"p\"}t1t2"});
  EXPECT_EQ(strings(db, "SELECT payload || updated_at FROM recent_sessions"),
            std::vector<std::string>{"{\"prompt\":\"r\"}t3"});
  EXPECT_EQ(strings(db, "SELECT id || title || body || updated_at FROM offline_drafts"),
            std::vector<std::string>{"dDbodyt4"});
  EXPECT_EQ(strings(db, "SELECT id || prompt_hash || content || updated_at FROM cached_prompts"),
            std::vector<std::string>{"chcontentt5"});
  EXPECT_EQ(strings(db, "SELECT COUNT(*) FROM history_runs"), std::vector<std::string>{"0"});
  EXPECT_EQ(strings(db, "SELECT COUNT(*) FROM history_results"), std::vector<std::string>{"0"});
  EXPECT_EQ(strings(db, "SELECT \"table\" || ' ' || on_delete FROM pragma_foreign_key_list('history_results')"),
            std::vector<std::string>{"history_runs CASCADE"});
}

// History tables as first released, before a run could be marked stopped.
constexpr const char* kHistoryBeforeStopped = R"sql(
CREATE TABLE history_runs (id TEXT PRIMARY KEY, started_at TEXT NOT NULL, ended_at TEXT NOT NULL,
  recorded_at TEXT NOT NULL, studio_state TEXT NOT NULL, scenario_id TEXT, prompt TEXT NOT NULL,
  model_count INTEGER NOT NULL, completed_count INTEGER NOT NULL, failed_count INTEGER NOT NULL);
CREATE INDEX idx_history_runs_recorded ON history_runs(recorded_at, id);
CREATE TABLE history_results (run_id TEXT NOT NULL, position INTEGER NOT NULL, variant_id TEXT,
  model_key TEXT NOT NULL, provider_id TEXT NOT NULL, model_id TEXT NOT NULL, status TEXT NOT NULL,
  output_text TEXT, error TEXT, latency_ms INTEGER, input_tokens INTEGER, output_tokens INTEGER, eval TEXT,
  assets TEXT NOT NULL, PRIMARY KEY (run_id, position),
  FOREIGN KEY (run_id) REFERENCES history_runs(id) ON DELETE CASCADE);
INSERT INTO history_runs VALUES ('r','t0','t1','t1','{"prompt":"old run"}',NULL,'old run',1,1,0);
INSERT INTO history_results VALUES ('r',0,'v1','p::m','p','m','completed','reply',NULL,5,NULL,NULL,NULL,'[]');
)sql";

const std::string kHistoryBeforeStoppedText = std::string(kLayoutBeforeHistory) + kHistoryBeforeStopped;
const char* const kHistoryBeforeStoppedWhole = kHistoryBeforeStoppedText.c_str();

TEST(InitDb, HistoryBeforeStoppedRunsKeepsItsRunsAsEnded) {
  TempDir dir;
  FakeCredentialStore store;
  auto path = dir.path() / "lumora.db";
  open_raw(path, kHistoryBeforeStoppedWhole);
  auto conn = db::init_db(path, &store);
  ASSERT_TRUE(conn.ok()) << conn.error();
  EXPECT_EQ(strings(conn->get(), "SELECT id || ' ' || prompt || ' ' || stopped FROM history_runs"),
            std::vector<std::string>{"r old run 0"});
  EXPECT_EQ(strings(conn->get(), "SELECT output_text || ' ' || (cost_usd IS NULL) FROM history_results"),
            std::vector<std::string>{"reply 1"});
  // Results from before test-case rows had none.
  EXPECT_EQ(strings(conn->get(), "SELECT (row_id IS NULL) || (row_index IS NULL) || (row_values IS NULL) || "
                                 "(sample IS NULL) FROM history_results"),
            std::vector<std::string>{"1111"});
}

struct OlderLayout {
  const char* name;
  const char* sql;
};

class InitDbMigration : public ::testing::TestWithParam<OlderLayout> {};

TEST_P(InitDbMigration, ReachesTheCurrentLayoutInOneStartAndTheSecondChangesNothing) {
  TempDir dir;
  FakeCredentialStore store;
  auto path = dir.path() / "lumora.db";
  open_raw(path, GetParam().sql);

  std::string migrated, current;
  {
    auto conn = db::init_db(path, &store);
    ASSERT_TRUE(conn.ok()) << GetParam().name << ": " << conn.error();
    migrated = schema_of(conn->get());
    auto rows = strings(conn->get(), "SELECT id || '|' || name || '|' || provider_kind || '|' || created_at || '|' || "
                                     "updated_at || '|' || COALESCE(api_key_encrypted, 'NULL') FROM providers ORDER BY id");
    EXPECT_EQ(rows, (std::vector<std::string>{"a|Alpha|openai|2024-01-01T00:00:00+00:00|2024-01-02T00:00:00+00:00|NULL",
                                              "b|Beta|openai|2024-02-01T00:00:00+00:00|2024-02-02T00:00:00+00:00|NULL"}))
        << GetParam().name;
    EXPECT_EQ(strings(conn->get(), "SELECT COUNT(*) FROM saved_models"), std::vector<std::string>{"0"});
    EXPECT_EQ(strings(conn->get(), "SELECT max_parallel_requests || '|' || max_attempts FROM providers ORDER BY id"),
              (std::vector<std::string>{"16|4", "16|4"}))
        << GetParam().name;
  }
  {
    TempDir fresh;
    auto conn = db::init_db(fresh.path() / "lumora.db", &store);
    ASSERT_TRUE(conn.ok());
    current = schema_of(conn->get());
  }
  EXPECT_EQ(migrated, current) << GetParam().name;

  auto before = testing::slurp(path);
  auto again = db::init_db(path, &store);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(schema_of(again->get()), migrated);
  EXPECT_EQ(testing::slurp(path), before) << "a second start wrote to the file";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, InitDbMigration,
    ::testing::Values(
        OlderLayout{"without_provider_kind",
                    "CREATE TABLE providers (id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at TEXT NOT NULL, "
                    "updated_at TEXT NOT NULL, legacy TEXT);"
                    "INSERT INTO providers VALUES ('a','Alpha','2024-01-01T00:00:00+00:00','2024-01-02T00:00:00+00:00','x');"
                    "INSERT INTO providers VALUES ('b','Beta','2024-02-01T00:00:00+00:00','2024-02-02T00:00:00+00:00','y');"},
        OlderLayout{"without_api_key_column",
                    "CREATE TABLE providers (id TEXT PRIMARY KEY, name TEXT NOT NULL, provider_kind TEXT NOT NULL "
                    "DEFAULT 'openai', created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
                    "INSERT INTO providers VALUES ('a','Alpha','openai','2024-01-01T00:00:00+00:00','2024-01-02T00:00:00+00:00');"
                    "INSERT INTO providers VALUES ('b','Beta','openai','2024-02-01T00:00:00+00:00','2024-02-02T00:00:00+00:00');"},
        OlderLayout{"without_saved_models",
                    "CREATE TABLE providers (id TEXT PRIMARY KEY, name TEXT NOT NULL, provider_kind TEXT NOT NULL "
                    "DEFAULT 'openai', created_at TEXT NOT NULL, updated_at TEXT NOT NULL, api_key_encrypted TEXT);"
                    "INSERT INTO providers VALUES ('a','Alpha','openai','2024-01-01T00:00:00+00:00','2024-01-02T00:00:00+00:00',NULL);"
                    "INSERT INTO providers VALUES ('b','Beta','openai','2024-02-01T00:00:00+00:00','2024-02-02T00:00:00+00:00',NULL);"},
        OlderLayout{"without_history", kLayoutBeforeHistory},
        OlderLayout{"history_without_stopped", kHistoryBeforeStoppedWhole}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InitDb, ExistingSavedModelsAreKeptAndCascadeWithTheirProvider) {
  TempDir dir;
  FakeCredentialStore store;
  auto path = dir.path() / "lumora.db";
  {
    auto conn = db::init_db(path, &store);
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn->exec("INSERT INTO providers (id, name, provider_kind, created_at, updated_at) "
                           "VALUES ('p','P','openai','t','t');"
                           "INSERT INTO saved_models (id, provider_id, model_id, display_name, modality, "
                           "reference_image, reference_audio, accepts_file_attachments, created_at, updated_at) "
                           "VALUES ('m1','p','gpt','GPT','text',0,0,0,'t','t');")
                    .ok());
  }
  auto conn = db::init_db(path, &store);
  ASSERT_TRUE(conn.ok());
  EXPECT_EQ(strings(conn->get(), "SELECT id FROM saved_models"), std::vector<std::string>{"m1"});
  ASSERT_TRUE(conn->exec("DELETE FROM providers WHERE id = 'p'").ok());
  EXPECT_EQ(strings(conn->get(), "SELECT COUNT(*) FROM saved_models"), std::vector<std::string>{"0"});
}

TEST(InitDb, DamagedFileIsRefusedAndLeftUntouched) {
  TempDir dir;
  FakeCredentialStore store;
  auto path = dir.path() / "lumora.db";
  std::string garbage(4096, 'x');
  garbage.replace(0, 20, "this is not sqlite!!");
  { std::ofstream(path, std::ios::binary) << garbage; }
  auto conn = db::init_db(path, &store);
  ASSERT_FALSE(conn.ok());
  EXPECT_NE(conn.error().find("file is not a database"), std::string::npos) << conn.error();
  EXPECT_EQ(testing::slurp(path), garbage);
}

}  // namespace
}  // namespace lumora

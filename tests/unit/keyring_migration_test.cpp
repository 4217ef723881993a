/*
 * Checks that opening the database moves provider keys from a credential store into the encrypted
 * column, and does so once. Both tests open a new database first, which creates the tables and the
 * marker file, then insert rows, delete the marker and fill the fake store. Only then can the
 * second init_db run the import under test.
 */
#include <gtest/gtest.h>

#include "db/provider_access.h"
#include "crypto/vault.h"
#include "db/keyring_migration.h"
#include "store_test_support.h"

namespace lumora {
namespace {

using testing::FakeCredentialStore;
using testing::TempDir;

TEST(KeyringMigration, MovesKeysOnceWithoutOverwriting) {
  TempDir dir;
  FakeCredentialStore store;
  auto path = dir.path() / "lumora.db";
  {
    auto conn = db::init_db(path, &store);  // no providers yet: writes the marker
    ASSERT_TRUE(conn.ok());
    auto existing = crypto::encrypt_api_key("sk-existing", dir.path());
    ASSERT_TRUE(existing.ok());
    std::string sql = "INSERT INTO providers (id, name, provider_kind, created_at, updated_at, api_key_encrypted) VALUES ('p1','One','openai','t','t',NULL),"
                      "('p2','Two','openai','t','t','" + *existing + "'),('p3','Three','openai','t','t','  ');";
    ASSERT_TRUE(conn->exec(sql.c_str()).ok());
  }
  std::filesystem::remove(dir.path() / ".keyring_migrated");
  // One entry per case: p1 has no key in its row, p2 already has one, p3 is blank on both sides,
  // and other matches no row.
  store.entries = {{"p1", "sk-one"}, {"p2", "sk-two"}, {"p3", "  \t"}, {"other", "sk-stray"}};

  auto conn = db::init_db(path, &store);
  ASSERT_TRUE(conn.ok());
  DbLock lock(std::move(*conn));
  auto key = [&](const char* id) {
    auto guard = lock.lock();
    auto k = db::read_api_key(*guard, dir.path(), id);
    EXPECT_TRUE(k.ok()) << (k.ok() ? "" : k.error());
    return k.ok() && *k ? **k : std::string("<none>");
  };
  EXPECT_EQ(key("p1"), "sk-one");
  EXPECT_EQ(key("p2"), "sk-existing");
  EXPECT_EQ(key("p3"), "<none>");
  // p2 leaves the store although its row kept the older key; the blank and the unmatched entries
  // stay.
  EXPECT_EQ(store.entries, (std::map<std::string, std::string, std::less<>>{{"p3", "  \t"}, {"other", "sk-stray"}}));
  EXPECT_EQ(testing::slurp(dir.path() / ".keyring_migrated"), "1");

  store.entries["p1"] = "sk-later";
  // p1 already has a key by now, so an unchanged key would prove little; the read counter shows
  // that the store was not even consulted.
  int reads = store.reads;
  auto again = db::init_db(path, &store);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(store.reads, reads) << "the marker must stop a second import";
}

TEST(KeyringMigration, UnencryptableKeysAreSkippedAndStayInTheStore) {
  TempDir dir;
  FakeCredentialStore store;
  auto path = dir.path() / "lumora.db";
  {
    auto conn = db::init_db(path, &store);
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn->exec("INSERT INTO providers (id, name, provider_kind, created_at, updated_at, api_key_encrypted) VALUES ('p1','One','openai','t','t',NULL);").ok());
  }
  std::filesystem::remove(dir.path() / ".keyring_migrated");
  { std::ofstream(dir.path() / ".lu_master_key") << "short"; }
  store.entries = {{"p1", "sk-one"}};
  // The master key file now holds only "short", so sk-one cannot be encrypted and the store keeps
  // its only copy.
  auto conn = db::init_db(path, &store);
  ASSERT_TRUE(conn.ok()) << "vault problems must not stop start-up";
  EXPECT_EQ(store.entries.count("p1"), 1u);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / ".keyring_migrated"));
}

}  // namespace
}  // namespace lumora

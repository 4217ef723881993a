/*
 * Carries API keys from a credential store into the providers table, encrypted on the way.
 * Provider ids are read first, then each one's secret is encrypted and written to its row and its
 * store entry removed; a marker file written last makes later calls return at once.
 */
#include "base/text.h"
#include "db/keyring_migration.h"

#include <string>
#include <vector>

#include "base/write_whole.h"
#include "crypto/credential_store.h"
#include "crypto/vault.h"
#include "db/sqlite.h"

namespace lumora::db {
void migrate_keyring_to_sqlite(sqlite3* db, const std::filesystem::path& dir, CredentialStore& store) {
  const auto marker = dir / ".keyring_migrated";
  std::error_code ec;
  if (std::filesystem::exists(marker, ec)) return;

  auto ids_stmt = Statement::prepare(db, "SELECT id FROM providers");
  if (!ids_stmt) return;  // tried again at the next start
  std::vector<std::string> ids;
  while (true) {
    auto row = ids_stmt->step();
    if (!row || !*row) break;
    if (!ids_stmt->is_null(0)) ids.push_back(ids_stmt->text(0));
  }

  for (const auto& id : ids) {
    auto secret = store.read(id);
    if (!secret || is_blank(*secret)) continue;
    auto encrypted = crypto::encrypt_api_key(*secret, dir);
    if (!encrypted) continue;
    // The WHERE clause fills only a NULL or blank column. A row that already holds a key matches
    // nothing, so the newer key wins over the one from the store.
    auto update = Statement::prepare(
        db, "UPDATE providers SET api_key_encrypted = ?1 WHERE id = ?2 AND (api_key_encrypted IS NULL OR "
            "TRIM(api_key_encrypted) = '')");
    if (update) (void)update->bind(1, std::string_view(*encrypted)).bind(2, std::string_view(id)).run();
    store.remove(id);
  }

  (void)write_file_whole(marker, "1");
}

}  // namespace lumora::db

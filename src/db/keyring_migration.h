#pragma once

#include <sqlite3.h>

#include <filesystem>

namespace lumora {
class CredentialStore;
}

namespace lumora::db {

// Moves keys that older installations kept in the credential store into
// `providers.api_key_encrypted`, once per installation (marker
// ".keyring_migrated" in `dir`). Never fails and reports nothing; a key
// already stored in the row is never overwritten.
void migrate_keyring_to_sqlite(sqlite3* db, const std::filesystem::path& dir, CredentialStore& store);

}  // namespace lumora::db

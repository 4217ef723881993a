#pragma once
// Opening "lumora.db" and bringing any earlier layout up to the current one.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "db/sqlite.h"

namespace lumora {
class CredentialStore;
}

namespace lumora::db {

// Opens (creating when missing) and migrates the database at `path`, then
// imports keys of older installations from `store` once (the system's
// credential store when null). Errors are SQLite's texts; nothing is deleted
// or recreated to recover from one.
Result<Connection> init_db(const std::filesystem::path& path, CredentialStore* store = nullptr);

// Column names of `providers`, in table order.
Result<std::vector<std::string>> table_columns(sqlite3* db);

}  // namespace lumora::db

#pragma once
// Looking up a provider's plain API key. The key exists only in the caller's
// memory for the duration of one command.

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/result.h"

namespace lumora {

// Reads and decrypts the stored key of `provider_id`. No row, NULL or a blank
// value is "no key" (nullopt), not an error. Caller holds the database lock.
Result<std::optional<std::string>> get_api_key(sqlite3* db, const std::filesystem::path& data_dir,
                                               std::string_view provider_id);

}  // namespace lumora

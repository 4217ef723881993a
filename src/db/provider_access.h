#pragma once
// Every read of a provider row's kind and key. Taking the guard as a parameter
// makes "the caller holds the database lock" a fact the compiler checks. A
// plain key exists only in the caller's memory for one command.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "db/db_lock.h"

namespace lumora::db {

// Reads and decrypts the stored key of `provider_id`. No row, NULL or a blank
// value is "no key" (nullopt), not an error.
Result<std::optional<std::string>> read_api_key(const DbLock::Guard& guard, const std::filesystem::path& data_dir,
                                                std::string_view provider_id);

inline constexpr int kDefaultMaxParallelRequests = 16;
inline constexpr int kDefaultMaxAttempts = 4;

struct ProviderAccess {
  std::string kind;  // as stored
  std::optional<std::string> key;
  std::string base_url;  // empty unless the kind takes the user's base
  int max_parallel_requests = kDefaultMaxParallelRequests;
  int max_attempts = kDefaultMaxAttempts;
};

// The provider's stored kind, plain key and call settings; "Provider not found" when there
// is no row or its kind is NULL.
Result<ProviderAccess> read_provider_access(const DbLock::Guard& guard, const std::filesystem::path& data_dir,
                                            std::string_view provider_id);

}  // namespace lumora::db

#pragma once
// The signed-in user's session with the maker's cloud service: its access and
// refresh tokens, encrypted under the master key exactly as API keys are, in
// the one-row table `cloud_sessions`. The page never holds the refresh token
// and keeps the access token in memory only.
//
// Taking the guard as a parameter makes "the caller holds the database lock"
// a fact the compiler checks.

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "db/db_lock.h"

namespace lumora::db {

// Adds the table when missing; changes nothing else.
Status create_cloud_session_table(sqlite3* db);

struct CloudTokens {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> type;

  // True when neither token is there: nothing to keep.
  bool empty() const { return !access_token && !refresh_token; }
};

struct StoredCloudSession {
  CloudTokens tokens;
  // Changes with every write, so a caller can tell whether the session it
  // read is still the one stored.
  std::string revision;
};

// The stored session, decrypted, or nullopt when there is none.
Result<std::optional<StoredCloudSession>> read_cloud_session(const DbLock::Guard& guard,
                                                             const std::filesystem::path& data_dir);

// Replaces the stored session with `tokens`; a blank value counts as none
// and a session without tokens is removed.
Status write_cloud_session(const DbLock::Guard& guard, const std::filesystem::path& data_dir,
                           const CloudTokens& tokens);

// Writes `tokens` only when the stored session is still at `revision`;
// false when it was replaced or removed meanwhile (nothing is written then).
Result<bool> replace_cloud_session_at(const DbLock::Guard& guard, const std::filesystem::path& data_dir,
                                      const CloudTokens& tokens, std::string_view revision);

Status clear_cloud_session(const DbLock::Guard& guard);

}  // namespace lumora::db

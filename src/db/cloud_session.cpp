/*
 * Keeps at most one row of cloud tokens, encrypted on the way in by sealed() and decrypted on the
 * way out by opened(). Every write of a session goes through write_row, which drops blank values,
 * deletes the row when no token is left and otherwise stores a new revision.
 * replace_cloud_session_at compares that revision inside a transaction, so a caller that read the
 * session earlier cannot overwrite a newer one. Reads and writes reach the connection through the
 * caller's guard.
 */
#include "db/cloud_session.h"

#include "base/ids.h"
#include "base/text.h"
#include "crypto/vault.h"
#include "db/sqlite.h"
#include "db/transaction.h"

namespace lumora::db {
namespace {

// The CHECK allows id 1 alone, which is what holds the table to one row.
constexpr const char* kCreate = R"sql(
CREATE TABLE IF NOT EXISTS cloud_sessions (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  access_token_encrypted TEXT,
  refresh_token_encrypted TEXT,
  token_type TEXT,
  revision TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
)sql";

// Only a wholly blank value becomes none; others are kept as they are, without trimming.
std::optional<std::string> kept(const std::optional<std::string>& value) {
  if (!value || is_blank(*value)) return std::nullopt;
  return value;
}

Result<std::optional<std::string>> sealed(const std::optional<std::string>& plain,
                                          const std::filesystem::path& data_dir) {
  if (!plain) return std::optional<std::string>();
  LU_ASSIGN_OR_RETURN(auto text, crypto::encrypt_api_key(*plain, data_dir));
  return std::optional<std::string>(std::move(text));
}

Result<std::optional<std::string>> opened(const std::optional<std::string>& text,
                                          const std::filesystem::path& data_dir) {
  // Blank stored text is read as no token, since decrypt_api_key would refuse it for lacking the
  // prefix.
  if (!text || is_blank(*text)) return std::optional<std::string>();
  LU_ASSIGN_OR_RETURN(auto plain, crypto::decrypt_api_key(*text, data_dir));
  return std::optional<std::string>(std::move(plain));
}

Status write_row(const DbLock::Guard& guard, const std::filesystem::path& data_dir, const CloudTokens& tokens) {
  const auto access = kept(tokens.access_token);
  const auto refresh = kept(tokens.refresh_token);
  if (!access && !refresh) return clear_cloud_session(guard);
  // Both tokens are encrypted before the statement runs, so a failure here leaves the stored row
  // as it was. The row is then replaced whole: a token absent from `tokens` is not carried over
  // from the old one.
  LU_ASSIGN_OR_RETURN(auto access_text, sealed(access, data_dir));
  LU_ASSIGN_OR_RETURN(auto refresh_text, sealed(refresh, data_dir));
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(guard.db(),
                      "INSERT OR REPLACE INTO cloud_sessions (id, access_token_encrypted, refresh_token_encrypted, "
                      "token_type, revision, updated_at) VALUES (1, ?1, ?2, ?3, ?4, ?5)"));
  const std::string revision = new_uuid();
  const std::string at = now_iso();
  stmt.bind(1, access_text).bind(2, refresh_text).bind(3, kept(tokens.type));
  stmt.bind(4, std::string_view(revision)).bind(5, std::string_view(at));
  return stmt.run();
}

Result<std::optional<std::string>> stored_revision(const DbLock::Guard& guard) {
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(guard.db(), "SELECT revision FROM cloud_sessions WHERE id = 1"));
  LU_ASSIGN_OR_RETURN(auto row, stmt.step());
  if (!row) return std::optional<std::string>();
  return std::optional<std::string>(stmt.text(0));
}

}  // namespace

Status create_cloud_session_table(sqlite3* db) { return exec_batch(db, kCreate); }

Result<std::optional<StoredCloudSession>> read_cloud_session(const DbLock::Guard& guard,
                                                             const std::filesystem::path& data_dir) {
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(guard.db(),
                      "SELECT access_token_encrypted, refresh_token_encrypted, token_type, revision "
                      "FROM cloud_sessions WHERE id = 1"));
  LU_ASSIGN_OR_RETURN(auto row, stmt.step());
  if (!row) return std::optional<StoredCloudSession>();
  StoredCloudSession s;
  LU_ASSIGN_OR_RETURN(s.tokens.access_token, opened(stmt.optional_text(0), data_dir));
  LU_ASSIGN_OR_RETURN(s.tokens.refresh_token, opened(stmt.optional_text(1), data_dir));
  s.tokens.type = stmt.optional_text(2);
  s.revision = stmt.text(3);
  // Both columns may be null or blank, and such a row counts as no session. A token that fails to
  // decrypt is an error instead, returned above.
  if (s.tokens.empty()) return std::optional<StoredCloudSession>();
  return std::optional<StoredCloudSession>(std::move(s));
}

Status write_cloud_session(const DbLock::Guard& guard, const std::filesystem::path& data_dir,
                           const CloudTokens& tokens) {
  return write_row(guard, data_dir, tokens);
}

Result<bool> replace_cloud_session_at(const DbLock::Guard& guard, const std::filesystem::path& data_dir,
                                      const CloudTokens& tokens, std::string_view revision) {
  LU_ASSIGN_OR_RETURN(auto tx, Transaction::begin(guard.db()));
  LU_ASSIGN_OR_RETURN(auto current, stored_revision(guard));
  // If the caller read revision A and another write has stored B since, this returns false before
  // anything is written. Blank tokens at a matching revision delete the row and still return true.
  if (!current || *current != revision) return false;
  LU_TRY(write_row(guard, data_dir, tokens));
  LU_TRY(tx.commit());
  return true;
}

Status clear_cloud_session(const DbLock::Guard& guard) {
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(guard.db(), "DELETE FROM cloud_sessions"));
  return stmt.run();
}

}  // namespace lumora::db

/*
 * Looks up one provider's row and turns it into what a call needs: kind, limits, base address and
 * decrypted key. read_provider_access reads the row itself and then calls read_api_key under the
 * same guard, so both reads happen within one hold of the database lock.
 */
#include "db/provider_access.h"

#include <algorithm>

#include "base/text.h"
#include "crypto/vault.h"
#include "db/sqlite.h"

namespace lumora::db {

Result<std::optional<std::string>> read_api_key(const DbLock::Guard& guard, const std::filesystem::path& data_dir,
                                                std::string_view provider_id) {
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(guard.db(), "SELECT api_key_encrypted FROM providers WHERE id = ?1"));
  stmt.bind(1, provider_id);
  LU_ASSIGN_OR_RETURN(auto row, stmt.step());
  if (!row || stmt.is_null(0)) return std::optional<std::string>();
  std::string stored = stmt.text(0);
  if (is_blank(stored)) return std::optional<std::string>();
  LU_ASSIGN_OR_RETURN(auto plain, crypto::decrypt_api_key(stored, data_dir));
  return std::optional<std::string>(std::move(plain));
}

Result<ProviderAccess> read_provider_access(const DbLock::Guard& guard, const std::filesystem::path& data_dir,
                                            std::string_view provider_id) {
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(guard.db(), "SELECT provider_kind, max_parallel_requests, max_attempts, base_url FROM providers WHERE id = ?1"));
  stmt.bind(1, provider_id);
  LU_ASSIGN_OR_RETURN(auto row, stmt.step());
  // A missing row and a NULL kind give the same error, so callers can't tell them apart.
  if (!row || stmt.is_null(0)) return fail("Provider not found");
  ProviderAccess access{stmt.text(0), std::nullopt};
  // The columns are range-checked on save; a row edited by hand still runs.
  access.max_parallel_requests = static_cast<int>(std::clamp<std::int64_t>(stmt.int64(1), 1, 64));
  // Clamped as 64-bit before the cast, so a huge value can't wrap: 4294967296 becomes 10 here,
  // where a bare cast would give 0. A stored 0 becomes 1.
  access.max_attempts = static_cast<int>(std::clamp<std::int64_t>(stmt.int64(2), 1, 10));
  access.base_url = stmt.optional_text(3).value_or("");
  // A key that fails to decrypt fails the whole call, while an absent key only leaves `key` empty.
  LU_ASSIGN_OR_RETURN(auto key, read_api_key(guard, data_dir, provider_id));
  access.key = std::move(key);
  return access;
}

}  // namespace lumora::db

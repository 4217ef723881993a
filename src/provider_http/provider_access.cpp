/*
 * Looks up a provider's stored kind and then its key under one database guard, and returns the
 * first failure it meets.
 */
#include "provider_http/provider_access.h"

#include "crypto/api_key.h"
#include "db/sqlite.h"

namespace lumora::provider_http {

Result<ProviderAccess> read_provider_access(AppState& state, std::string_view provider_id) {
  auto guard = state.db.lock();
  if (!guard) return std::move(guard).take_error();
  auto stmt = db::Statement::prepare(guard->db(), "SELECT provider_kind FROM providers WHERE id = ?1");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, provider_id);
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  // The row test comes first because column 0 can be read only after a step that produced a row.
  if (!*row || stmt->is_null(0)) return fail("Provider not found");
  ProviderAccess access{stmt->text(0), std::nullopt};
  auto key = get_api_key(guard->db(), state.data_dir, provider_id);
  if (!key) return std::move(key).take_error();
  access.key = std::move(*key);
  return access;
}

}  // namespace lumora::provider_http

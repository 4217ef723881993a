#include "commands/delete_row.h"

namespace lumora::commands {

Result<json> delete_row(AppState& state, const char* delete_sql, std::string_view id) {
  auto guard = state.db.lock();
  if (!guard) return std::move(guard).take_error();
  auto stmt = db::Statement::prepare(guard->db(), delete_sql);
  if (!stmt) return std::move(stmt).take_error();
  LU_TRY(stmt->bind(1, id).run());
  return json(nullptr);
}

}  // namespace lumora::commands

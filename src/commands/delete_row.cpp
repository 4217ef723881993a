/*
 * Deletes by identifier, binding `id` as a parameter so its text never becomes part of the SQL.
 */
#include "commands/delete_row.h"

namespace lumora::commands {

Result<json> delete_row(AppState& state, const char* delete_sql, std::string_view id) {
  LU_ASSIGN_OR_RETURN(auto guard, state.db.lock());
  LU_ASSIGN_OR_RETURN(auto stmt, db::Statement::prepare(guard.db(), delete_sql));
  LU_TRY(stmt.bind(1, id).run());
  return json(nullptr);
}

}  // namespace lumora::commands

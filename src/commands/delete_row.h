#pragma once

#include <string_view>

#include "app/app_state.h"
#include "base/json_text.h"

namespace lumora::commands {

// Runs `delete_sql` (one "DELETE … WHERE id = ?1") under the lock; null,
// also when no row matched.
Result<json> delete_row(AppState& state, const char* delete_sql, std::string_view id);

}  // namespace lumora::commands

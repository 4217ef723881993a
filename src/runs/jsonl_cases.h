#pragma once
// JSON lines as a table: one object per line, its keys the columns in order
// of first appearance. Text, numbers and true/false become cell text, null
// an empty cell; nested arrays and objects are refused.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "runs/values.h"

namespace lumora::runs {

std::string line_not_an_object_message(std::uint64_t line);
std::string bad_json_value_message(std::uint64_t line, std::string_view key);

// `text` is already decoded. Keys are trimmed; within a line, keys that are
// array indices ("0", "12") come first in numeric order, as a script's
// object keeps them. Each row's values follow the table's column order.
Result<CaseTable> jsonl_table(std::string_view text);

}  // namespace lumora::runs

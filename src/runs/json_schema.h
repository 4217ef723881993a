#pragma once
// The subset of JSON Schema the "Matches JSON schema" rule checks: type,
// properties, required, additionalProperties, items, enum, const, minimum /
// maximum (and exclusive), minLength / maxLength, pattern, minItems /
// maxItems. Same messages as the studio's validator.

#include <string>
#include <vector>

#include "base/json_text.h"

namespace lumora::runs {

// Empty when `value` matches `schema` (an object or a boolean).
std::vector<std::string> schema_errors(const json& value, const json& schema);

}  // namespace lumora::runs

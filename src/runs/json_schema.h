#pragma once
// The subset of JSON Schema the "Matches JSON schema" rule checks: type,
// properties, required, additionalProperties, items, enum, const, minimum /
// maximum (and exclusive), minLength / maxLength, pattern, minItems /
// maxItems. Same messages as the studio's validator.

#include <string>
#include <vector>

#include "base/json_text.h"

namespace lumora::runs {

// Empty when `value` matches `schema` (an object or a boolean); at most
// five, in the order the studio finds them.
std::vector<std::string> schema_errors(const json& value, const json& schema);

// The same for a value that keeps its members' order, as a parsed reply
// does: the errors then follow the reply's order, as the studio's do.
std::vector<std::string> schema_errors(const nlohmann::ordered_json& value, const json& schema);

}  // namespace lumora::runs

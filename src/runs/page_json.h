#pragma once
// JSON text as the studio's page writes it with JSON.stringify, so a file the
// runner exports reads byte for byte like the studio's: members in their
// order, numbers in ECMAScript's shortest form (1 rather than 1.0, 1e-7
// rather than 1e-07, null for a non-finite one), the same string escapes,
// and invalid UTF-8 as U+FFFD. Safe to call from any thread.

#include <string>

#include "base/json_text.h"

namespace lumora::runs {

// `indent` 0 is compact; otherwise that many spaces a level.
std::string page_json(const nlohmann::ordered_json& value, int indent = 0);
// A json tree's members come out in ascending order, as it holds them.
std::string page_json(const json& value, int indent = 0);

}  // namespace lumora::runs

#pragma once
// `{{name}}` and `{name}` placeholders in prompts and rule texts, read and
// filled exactly as the studio does.

#include <string>
#include <string_view>
#include <vector>

#include "runs/values.h"

namespace lumora::runs {

// Names in order of first appearance: every `{{ name }}` first, then every
// `{name}`; a name is [A-Za-z0-9_]+.
std::vector<std::string> detect_placeholders(std::string_view text);

// Double braces first; the single-brace pass also sees values the first pass
// inserted. A name without a value becomes empty.
std::string compile_prompt(std::string_view text, const Values& values);

}  // namespace lumora::runs

#pragma once
// Reading members of provider replies, whose shapes the code never trusts:
// a missing member, a JSON null and a value of another type all read as
// absent. Safe to call from any thread.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "base/json_text.h"

namespace lumora::provider_http {

// The member `name` of an object; null when `obj` is no object, has no such
// member or holds null there.
const json* member(const json& obj, const char* name);
// The value at the path of member names, or null.
const json* path(const json& obj, std::initializer_list<const char*> names);
// The string at `names`, or "" when absent or not a string.
std::string string_at(const json& obj, std::initializer_list<const char*> names);
// A count at `names`: a non-negative integer or its decimal text (Google
// writes 64-bit counts as strings); 0 otherwise.
std::uint64_t count_at(const json& obj, std::initializer_list<const char*> names);

}  // namespace lumora::provider_http

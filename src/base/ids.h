#pragma once
// Identifiers and the time stamps the store writes.

#include <cstdint>
#include <string>

namespace lumora {

// Current UTC time as RFC 3339 text: a fraction only when non-zero (3, 6 or 9
// digits), offset written +00:00.
std::string now_iso();
std::string format_iso(std::int64_t unix_seconds, std::uint32_t nanos);

// A new random version-4 UUID in lower-case hyphenated form.
std::string new_uuid();

}  // namespace lumora

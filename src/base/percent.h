#pragma once
// Percent-encoding of URL parts and file paths.

#include <string>
#include <string_view>

#include "base/result.h"

namespace lumora {

// The value of one hex digit, or -1.
int hex_digit_value(char c);

// Escapes every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) and those
// in `keep` (e.g. "/" for a path). Safe to call from any thread.
std::string percent_encode(std::string_view text, std::string_view keep = {});

// A file path as a URI path: '/' stays.
inline std::string percent_encode_path(std::string_view path) { return percent_encode(path, "/"); }

// Decodes %XX escapes; a bad or cut-off escape or an escaped NUL byte is
// refused with "Invalid percent-encoding". Safe to call from any thread.
Result<std::string> percent_decode(std::string_view text);

// Decodes what it can, as a server reading a query would: %XX escapes and
// '+' as a space; anything malformed stays as written. Safe to call from any
// thread.
std::string percent_decode_query(std::string_view text);

}  // namespace lumora

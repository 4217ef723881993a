#pragma once
// JSON text in and out of the bridge. Byte arrays (arrays of numbers 0..255)
// are the one bulky thing that crosses it, so they have a fast path in both
// directions: named top-level members parse straight into json::binary_t, and
// binary values serialise straight back to arrays of numbers.

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "app/result.h"

namespace lumora {

using json = nlohmann::json;

namespace json_text {

// Parses one JSON document. Members of objects at nesting level `byte_depth`
// (0: the top-level object) whose key is in `byte_keys` and whose value is an
// array of integers 0..255 become binary values; anything else parses as
// usual. Nesting deeper than 512 levels, bad
// UTF-8 escapes and trailing text are refused with a message.
// Safe to call from any thread.
Result<json> parse(std::string_view text, std::span<const std::string_view> byte_keys = {}, int byte_depth = 0);

// Compact text, object members in ascending byte order, binary values written
// as arrays of numbers and invalid UTF-8 in strings replaced by U+FFFD.
// Safe to call from any thread.
std::string to_text(const json& value);

// Appends `bytes` as a JSON array of numbers.
void append_byte_array(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace json_text
}  // namespace lumora

#pragma once
// JSON text in and out of the bridge. Byte arrays (arrays of numbers 0..255)
// are the one bulky thing that crosses it, so they have a fast path in both
// directions: named top-level members parse straight into json::binary_t, and
// binary values serialise straight back to arrays of numbers.

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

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
// The same text; a value that is raw text as a whole is moved out, not copied.
std::string to_text(json&& value);
// Appends the same text to `out`.
void append_text(std::string& out, const json& value);

// Appends `bytes` as a JSON array of numbers.
void append_byte_array(std::string& out, std::span<const std::uint8_t> bytes);

// Appends `text` as a JSON string literal; invalid UTF-8 becomes U+FFFD.
void append_string(std::string& out, std::string_view text);

// A value that is already JSON text, for results built on a hot path without
// a tree. The text is moved in, never copied, and to_text() writes it
// verbatim. It is held as a pair [tag, text] whose tag is a binary value no
// parser produces; anything else that reads it sees that pair, so use it only
// for results that go straight to a transport.
json raw(std::string text);
bool is_raw(const json& value);
inline constexpr std::uint8_t kRawJsonSubtype = 0x6A;

// Writes one JSON object's members in the order given, straight into text.
// Records whose member order is documented are written with it, since a json
// tree sorts its keys.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ObjectWriter& str(std::string_view key, std::string_view value) {
    name(key);
    append_string(out_, value);
    return *this;
  }
  ObjectWriter& boolean(std::string_view key, bool value) {
    name(key);
    out_ += value ? "true" : "false";
    return *this;
  }
  ObjectWriter& integer(std::string_view key, std::int64_t value) {
    name(key);
    out_ += std::to_string(value);
    return *this;
  }
  // Shortest text that reads back as the same double; null when absent or
  // not finite (JSON has no infinities).
  ObjectWriter& number(std::string_view key, std::optional<double> value) {
    name(key);
    if (!value || !std::isfinite(*value)) {
      out_ += "null";
      return *this;
    }
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, *value).ptr;
    out_.append(buf, end);
    return *this;
  }
  ObjectWriter& value(std::string_view key, const json& value) {
    name(key);
    append_text(out_, value);
    return *this;
  }
  void close() { out_ += '}'; }

 private:
  void name(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    append_string(out_, key);
    out_ += ':';
  }
  std::string& out_;
  bool first_ = true;
};

}  // namespace json_text
}  // namespace lumora

// The bridge's JSON text codec against the library it stands in for: what
// the strict library accepts we accept with the same value, what we write
// the library reads back, and writing is stable across a second round.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_text.h"
#include "fuzz_check.h"

using lumora::json;
namespace json_text = lumora::json_text;

namespace {

constexpr std::string_view kByteKeys[] = {"bytes", "args"};

// Nesting of arrays and objects, counted no further than `cap` so a deep
// document cannot exhaust the stack here.
int depth_of(const json& v, int cap) {
  if (!v.is_structured() || cap == 0) return 0;
  int deepest = 0;
  for (const auto& item : v) deepest = std::max(deepest, depth_of(item, cap - 1));
  return deepest + 1;
}

// Numbers beyond double's range: the library keeps them as infinities, we
// refuse the document.
bool has_infinity(const json& v, int cap) {
  if (v.is_number_float()) return !std::isfinite(v.get<double>());
  if (!v.is_structured() || cap == 0) return false;
  for (const auto& item : v) {
    if (has_infinity(item, cap - 1)) return true;
  }
  return false;
}

void round_trip(std::string_view text, std::span<const std::string_view> keys, int byte_depth) {
  auto ours = json_text::parse(text, keys, byte_depth);
  // The library takes a NUL byte for the end of the text; we refuse what
  // follows, as JSON requires.
  const bool library_stops_early = text.find('\0') != std::string_view::npos;
  json theirs = json::parse(text, nullptr, false);
  if (!library_stops_early && !theirs.is_discarded() && depth_of(theirs, 513) <= 512 && !has_infinity(theirs, 513)) {
    FUZZ_CHECK(ours.ok(), "a document the strict library accepts is refused");
    // Byte arrays come back as binary values; compare through the text.
    std::string written = json_text::to_text(*ours);
    json reread = json::parse(written, nullptr, false);
    FUZZ_CHECK(!reread.is_discarded(), "our text of an accepted document does not parse");
    FUZZ_CHECK(reread == theirs, "our value differs from the library's");
  }
  if (!ours) {
    FUZZ_CHECK(ours.error().rfind("JSON parse error at byte ", 0) == 0, "refusal without its position");
    return;
  }
  std::string first = json_text::to_text(*ours);
  FUZZ_CHECK(lumora::fuzz::valid_utf8(first), "written text is not UTF-8");
  json library = json::parse(first, nullptr, false);
  FUZZ_CHECK(!library.is_discarded(), "written text is not JSON");
  auto again = json_text::parse(first, keys, byte_depth);
  FUZZ_CHECK(again.ok(), "written text does not parse back");
  // Keys are ordered by their bytes before invalid UTF-8 becomes U+FFFD, so
  // two such keys may swap places on the next round; valid text is stable.
  if (lumora::fuzz::valid_utf8(text)) {
    FUZZ_CHECK(json_text::to_text(*again) == first, "a second round changes the text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks where byte arrays are looked for: nowhere, in the
  // top-level object (command arguments) or one level down (the devserver's
  // envelope).
  const std::uint8_t mode = data[0] % 3;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::span<const std::string_view> keys = mode == 0 ? std::span<const std::string_view>() : std::span(kByteKeys);
  round_trip(text, keys, mode == 2 ? 1 : 0);

  // Strings and byte arrays written straight into text.
  std::string out;
  json_text::append_string(out, text);
  FUZZ_CHECK(lumora::fuzz::valid_utf8(out), "append_string wrote invalid UTF-8");
  json s = json::parse(out, nullptr, false);
  FUZZ_CHECK(s.is_string(), "append_string did not write one JSON string");
  if (lumora::fuzz::valid_utf8(text)) FUZZ_CHECK(s.get<std::string>() == text, "append_string changed valid text");
  out.clear();
  json_text::append_byte_array(out, std::span(data, size));
  json bytes = json::parse(out, nullptr, false);
  FUZZ_CHECK(bytes.is_array() && bytes.size() == size, "append_byte_array count");
  for (std::size_t i = 0; i < size; ++i) FUZZ_CHECK(bytes[i] == data[i], "append_byte_array value");
  return 0;
}

#include <gtest/gtest.h>

#include <utility>

#include "base/utf8.h"

namespace lumora {
namespace {

constexpr std::string_view R = kReplacementUtf8;

std::string r(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += R;
  return out;
}

// What a browser's TextDecoder makes of the same bytes.
TEST(Utf8, DecodesAsABrowserDoes) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xEF\xBB\xBF" "a", "a"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB\xBF"},
      {"\xC3(", r(1) + "("},
      {"\xE2\x82", r(1)},
      {"\xE2\x82" "A", r(1) + "A"},
      {"\xF0\x9F\x98\xFF", r(2)},
      {"\xED\xA0\x80", r(3)},
      {"\xE0\x80\x80", r(3)},
      {"\xC0\xAF", r(2)},
      {"\xF4\x90\x80\x80", r(4)},
      {"\x80\xBF", r(2)},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBD", r(1)},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(decode_utf8(bytes), text) << bytes;
}

TEST(Utf8, LossyStepTakesTheBrokenSequenceWhole) {
  std::uint32_t cp = 0;
  EXPECT_EQ(utf8_decode_lossy("\xE2\x82" "A", 0, cp), 2u);
  EXPECT_EQ(cp, kReplacementChar);
  EXPECT_EQ(utf8_decode_lossy("\xE2\x82\xAC", 0, cp), 3u);
  EXPECT_EQ(cp, 0x20ACu);
  EXPECT_EQ(utf8_decode_lossy("\xFF", 0, cp), 1u);
  EXPECT_EQ(cp, kReplacementChar);
}

TEST(Utf8, EncodesAndReplacesWhatIsNoCodePoint) {
  const std::pair<std::uint32_t, std::string> cases[] = {
      {0x41, "A"},           {0xE9, "\xC3\xA9"},        {0x20AC, "\xE2\x82\xAC"}, {0x1F600, "\xF0\x9F\x98\x80"},
      {0xD800, r(1)},        {0xDFFF, r(1)},            {0x110000, r(1)},          {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [cp, text] : cases) {
    std::string out;
    append_utf8(out, cp);
    EXPECT_EQ(out, text) << cp;
  }
}

}  // namespace
}  // namespace lumora

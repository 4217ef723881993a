#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "runs/page_text.h"

namespace lumora::runs {
namespace {

TEST(RunsPageText, NumbersAsThePageWritesThem) {
  const std::pair<double, std::string> cases[] = {
      {0.019, "0.019"},
      {1.0, "1"},
      {-0.5, "-0.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {2.5e-8, "2.5e-8"},
      {1e21, "1e+21"},
      {123456789012345680000.0, "123456789012345680000"},
      {5e-324, "5e-324"},
      {0.0, "0"},
      {-0.0, "0"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {-1e-7, "-1e-7"},
      {1e20, "100000000000000000000"},
      {-1.5e300, "-1.5e+300"},
      {9007199254740994.0, "9007199254740994"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(number_text(value), text) << text;
}

// Each value as Node's Number() reads the same text.
TEST(RunsPageText, TextReadAsNumberAsThePageReadsIt) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::string zeros(400, '0');
  const std::pair<std::string, double> cases[] = {
      {"", 0},          {" \xC2\xA0 ", 0},   {"12", 12},         {" \xC2\xA0" "12\xEF\xBB\xBF ", 12},
      {"00012", 12},    {"1.5E+3", 1500},   {"5.", 5},          {"5.e3", 5000},
      {".5", 0.5},      {"0b101", 5},       {"0o17", 15},       {"0xfF", 255},
      {"Infinity", inf}, {"+Infinity", inf}, {"-Infinity", -inf}, {"1e400", inf},
      {"1e-400", 0},    {"1e-320", 1e-320},
      // Out of range either way: the digits before the point count too.
      {"0." + zeros + "1", 0}, {"1" + zeros + "e-10", inf},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(number_of_text(text), value) << text;
  for (std::string text : {".", "1e", "0x", "0x1G", "-0x10", "1_0", "infinity", "12px", "1 2"}) {
    EXPECT_TRUE(std::isnan(number_of_text(text))) << text;
  }
  EXPECT_TRUE(std::signbit(number_of_text("-0")));
  EXPECT_TRUE(std::signbit(number_of_text("-1e-400")));
}

// The set Node's trim() and \s take; U+0085, U+180E and U+200B are not in it.
TEST(RunsPageText, TrimTakesThePagesWhiteSpace) {
  const std::string all_spaces =
      " \t\n\v\f\r\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF"
      "\xE2\x81\x9F\xE3\x80\x80\xEF\xBB\xBF";
  EXPECT_EQ(trim_space(all_spaces), "");
  EXPECT_EQ(trim_space(all_spaces + "x" + all_spaces), "x");
  EXPECT_EQ(trim_space(all_spaces + "x\xC2\x85\xE1\xA0\x8E\xE2\x80\x8B"), "x\xC2\x85\xE1\xA0\x8E\xE2\x80\x8B");
  // A broken sequence is not white space, nor is a space cut short.
  EXPECT_EQ(trim_space(" \xE2\x80 "), "\xE2\x80");
  EXPECT_EQ(space_at("\xE3\x80\x80x", 0), 3u);
  EXPECT_EQ(space_at("\xE3\x80", 0), 0u);
  EXPECT_EQ(space_at("x", 1), 0u);
}

// Lengths as the page's strings have them once a browser has decoded the bytes.
TEST(RunsPageText, LengthsCountUtf16UnitsOfTheDecodedText) {
  EXPECT_EQ(utf16_units("a\xF0\x9F\x98\x80" "b"), 4u);
  EXPECT_EQ(code_points("a\xF0\x9F\x98\x80" "b"), 3u);
  EXPECT_EQ(utf16_units("a\xE2\x82" "b"), 3u);
  EXPECT_EQ(utf16_units("\xF0\x9F\x98\xFF"), 2u);
  EXPECT_EQ(utf16_prefix("a\xF0\x9F\x98\x80" "b", 2), "a");
  EXPECT_EQ(utf16_prefix("a\xF0\x9F\x98\x80" "b", 3), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(utf16_prefix("a\xE2\x82" "b", 2), "a\xE2\x82");
  EXPECT_EQ(lower_case("\xC3\x89\xE2\x82" "A"), "\xC3\xA9\xE2\x82" "a");
}

}  // namespace
}  // namespace lumora::runs

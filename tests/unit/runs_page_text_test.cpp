#include <gtest/gtest.h>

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

}  // namespace
}  // namespace lumora::runs

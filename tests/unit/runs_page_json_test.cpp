#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "runs/page_json.h"

namespace lumora::runs {
namespace {

using ojson = nlohmann::ordered_json;

// Expected texts are Node's JSON.stringify of the same values.
TEST(RunsPageJson, WritesAsThePageStringifies) {
  const ojson value = ojson::parse(
      R"({"b":1,"10":2,"9":3,"01":4,"4294967295":5,"4294967294":6,"a":[1.5,null,1e21,9007199254740993,-0.0]})");
  EXPECT_EQ(page_json(value),
            R"({"9":3,"10":2,"4294967294":6,"b":1,"01":4,"4294967295":5,"a":[1.5,null,1e+21,9007199254740992,0]})");
  // A json tree holds the other names in byte order.
  EXPECT_EQ(page_json(json::parse(value.dump())),
            R"({"9":3,"10":2,"4294967294":6,"01":4,"4294967295":5,"a":[1.5,null,1e+21,9007199254740992,0],"b":1})");
  EXPECT_EQ(page_json(json("q\"\\\x01\x1f\x7f\n\xE2\x80\xA8")), "\"q\\\"\\\\\\u0001\\u001f\x7f\\n\xE2\x80\xA8\"");
}

TEST(RunsPageJson, WritesWhatThePageCannotHold) {
  EXPECT_EQ(page_json(json(std::nan(""))), "null");
  EXPECT_EQ(page_json(json::array({std::numeric_limits<double>::infinity()})), "[null]");
  EXPECT_EQ(page_json(json("a\xFF" "b\xE2\x82")), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
  EXPECT_EQ(page_json(json::binary({1, 2, 255})), "[1,2,255]");
}

}  // namespace
}  // namespace lumora::runs

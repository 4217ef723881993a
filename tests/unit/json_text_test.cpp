#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "base/json_text.h"

namespace lumora::json_text {
namespace {

TEST(JsonText, ParsesLikeNlohmannAndKeepsNumberKinds) {
  const char* texts[] = {
      R"({"b":1,"a":[true,false,null],"c":-2,"d":1.5,"e":"x\u00e9\ud83d\ude00\n"})",
      R"([18446744073709551615, -9223372036854775808, 1e3, 0, "", {}])",
      R"("plain")",
      "  [ 1 , 2 ]  ",
  };
  for (const char* t : texts) {
    auto ours = parse(t);
    ASSERT_TRUE(ours.ok()) << t << " -> " << ours.error();
    EXPECT_EQ(*ours, json::parse(t)) << t;
    EXPECT_EQ(to_text(*ours), json::parse(t).dump()) << t;
  }
  auto kinds = parse("[1,-1,1.0]");
  ASSERT_TRUE(kinds.ok());
  EXPECT_TRUE((*kinds)[0].is_number_unsigned());
  EXPECT_TRUE((*kinds)[1].is_number_integer() && !(*kinds)[1].is_number_unsigned());
  EXPECT_TRUE((*kinds)[2].is_number_float());
}

TEST(JsonText, RefusesMalformedInput) {
  std::string deep(100000, '[');
  const std::string texts[] = {"", "{", "[1,]", "{\"a\" 1}", "01", "1.", "\"\\ud800\"", "\"a", "tru", "[1] x",
                               "\"\x01\"", deep};
  for (const auto& t : texts) {
    auto r = parse(t);
    EXPECT_FALSE(r.ok()) << t.substr(0, 40);
  }
}

TEST(JsonText, ByteArraysTakeTheFastPathOnlyWhereAsked) {
  std::string_view keys[] = {"bytes"};
  auto r = parse(R"({"bytes":[0, 7,255],"other":[1,2]})", keys);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE((*r)["bytes"].is_binary());
  EXPECT_EQ((*r)["bytes"].get_binary(), (json::binary_t::container_type{0, 7, 255}));
  EXPECT_TRUE((*r)["other"].is_array());
  EXPECT_EQ(to_text(*r), R"({"bytes":[0,7,255],"other":[1,2]})");

  // Anything that is not a byte array parses as usual and is refused later.
  for (const char* t : {R"({"bytes":[256]})", R"({"bytes":[-1]})", R"({"bytes":[1.5]})", R"({"bytes":"x"})",
                        R"({"bytes":[01]})"}) {
    auto other = parse(t, keys);
    if (other.ok()) {
      EXPECT_FALSE((*other)["bytes"].is_binary()) << t;
    }
  }
  auto nested = parse(R"({"args":{"bytes":[1,2]}})", keys, 1);
  ASSERT_TRUE(nested.ok());
  EXPECT_TRUE((*nested)["args"]["bytes"].is_binary());
}

TEST(JsonText, InvalidUtf8IsReplacedOnOutput) {
  json v = std::string("a\xff" "b");
  EXPECT_EQ(to_text(v), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(JsonText, StringWriterMatchesTheLibrary) {
  const std::string texts[] = {"", "plain", "quote\" back\\ slash", "\n\r\t\b\f\x01\x1f", "\xc3\xa9\xf0\x9f\x98\x80",
                               "bad \xff \xc3 \xed\xa0\x80 end", std::string("nul\0in", 6),
                               "cut \xe2\x82 short \xf0\x9f\x98"};
  for (const auto& t : texts) {
    std::string ours;
    append_string(ours, t);
    EXPECT_EQ(ours, json(t).dump(-1, ' ', false, json::error_handler_t::replace)) << t;
  }
  std::string obj;
  ObjectWriter(obj).str("b", "x").boolean("a", true).close();
  EXPECT_EQ(to_text(json::array({raw(obj), 1})), R"([{"b":"x","a":true},1])");
}

TEST(JsonText, WrittenNumbersReadBackTheSame) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double v : {0.0, 500.0, 0.15, 1e-7, 123456789.125, 1e300}) {
    std::string obj;
    ObjectWriter(obj).number("p", v).close();
    EXPECT_EQ(json::parse(obj)["p"].get<double>(), v) << obj;
  }
  for (std::optional<double> v : std::vector<std::optional<double>>{std::nullopt, nan, inf}) {
    std::string obj;
    ObjectWriter(obj).number("p", v).close();
    EXPECT_EQ(obj, R"({"p":null})");
  }
}

TEST(JsonText, ByteArraysOfEverySizeMatchTheLibrary) {
  // Sizes around the writer's block, so each block edge is crossed.
  for (std::size_t n : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 10001u}) {
    json::binary_t::container_type bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    std::string ours = "x";
    append_byte_array(ours, bytes);
    EXPECT_EQ(ours, "x" + json(bytes).dump()) << n;
    json tree = json::object();
    tree["b"] = json::binary(bytes);
    EXPECT_EQ(to_text(tree), "{\"b\":" + json(bytes).dump() + "}") << n;
  }
}

TEST(JsonText, RawTextIsWrittenVerbatimAndMovedOutWhole) {
  const std::string text = R"([{"b":"x","a":true}])" + std::string(1000, ' ');
  json value = raw(text);
  EXPECT_TRUE(is_raw(value));
  const char* held = value[1].get_ref<const std::string&>().data();
  EXPECT_EQ(to_text(value), text);
  std::string out = "<";
  append_text(out, value);
  EXPECT_EQ(out, "<" + text);
  std::string moved = to_text(std::move(value));
  EXPECT_EQ(moved, text);
  EXPECT_EQ(moved.data(), held) << "copied instead of moved";
  json tree = json::object();
  tree["list"] = raw("[1,2]");
  tree["n"] = 3;
  EXPECT_EQ(to_text(tree), R"({"list":[1,2],"n":3})");
}

TEST(JsonText, OnlyRawTextIsTakenAsRawText) {
  // Values shaped like the raw pair but built from input: the tag is missing
  // or different, so they are written as the values they are.
  std::string_view keys[] = {"0"};
  auto parsed = parse(R"({"0":[1,2],"1":"x"})", keys);
  ASSERT_TRUE(parsed.ok());
  json pairs[] = {
      json::array({(*parsed)["0"], "]oops"}),
      json::array({json::binary(json::binary_t::container_type{1}, 7), "]oops"}),
      json::array({json::binary(json::binary_t::container_type{}), "]oops"}),
      json::array({"x", "]oops"}),
  };
  for (auto& p : pairs) {
    const std::string text = to_text(p);
    EXPECT_FALSE(is_raw(p)) << text;
    EXPECT_TRUE(text.starts_with('[') && text.ends_with(R"(,"]oops"])")) << text;
    EXPECT_EQ(to_text(std::move(p)), text);
  }
}

}  // namespace
}  // namespace lumora::json_text

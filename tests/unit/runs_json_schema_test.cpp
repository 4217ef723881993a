// The schema rule's validator: the studio's keywords, messages and order,
// including its five-error limit and member order of the checked value.

#include "runs/json_schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumora::runs {
namespace {

const json kPerson = json::parse(R"({
  "type": "object",
  "properties": {
    "name": {"type": "string", "minLength": 1, "maxLength": 5},
    "age": {"type": "integer", "minimum": 0, "maximum": 150},
    "role": {"enum": ["admin", "user"]},
    "tags": {"type": "array", "items": {"type": "string", "pattern": "^[a-z]+$"}, "minItems": 1, "maxItems": 2},
    "kind": {"const": {"v": 1}}
  },
  "required": ["name", "age"],
  "additionalProperties": false
})");

TEST(RunsJsonSchema, ReportsTheStudiosMessages) {
  struct Case {
    const char* what;
    json schema;
    const char* value;
    std::vector<std::string> errors;
  } cases[] = {
      {"a valid object", kPerson, R"({"name":"Ann","age":3,"role":"user","tags":["x"],"kind":{"v":1}})", {}},
      {"a missing required member", kPerson, R"({"name":"Ann"})", {R"($: missing required "age")"}},
      {"a member not listed", kPerson, R"({"name":"A","age":1,"x":1})", {R"($: unexpected member "x")"}},
      {"a wrong member type", kPerson, R"({"name":7,"age":1})", {"$.name: expected string, got integer"}},
      {"an integer with a fraction", kPerson, R"({"name":"A","age":1.5})", {"$.age: expected integer, got number"}},
      {"a whole float is an integer", kPerson, R"({"name":"A","age":2.0})", {}},
      {"a number below the minimum", kPerson, R"({"name":"A","age":-1})", {"$.age: expected at least 0, got -1"}},
      {"a number above the maximum", kPerson, R"({"name":"A","age":151})", {"$.age: expected at most 150, got 151"}},
      {"a string too short", kPerson, R"({"name":"","age":1})", {"$.name: expected at least 1 characters"}},
      {"length in code points", kPerson, R"({"name":"😀😀😀😀😀","age":1})", {}},
      {"a string too long", kPerson, R"({"name":"abcdef","age":1})", {"$.name: expected at most 5 characters"}},
      {"a value not in the enum", kPerson, R"({"name":"A","age":1,"role":"root"})",
       {R"($.role: expected one of "admin", "user")"}},
      {"a const of another shape", kPerson, R"({"name":"A","age":1,"kind":{"v":2}})", {R"($.kind: expected {"v":1})"}},
      {"too few items", kPerson, R"({"name":"A","age":1,"tags":[]})", {"$.tags: expected at least 1 items"}},
      {"too many items", kPerson, R"({"name":"A","age":1,"tags":["a","b","c"]})", {"$.tags: expected at most 2 items"}},
      {"an item off the pattern", kPerson, R"({"name":"A","age":1,"tags":["ok","No"]})",
       {"$.tags[1]: does not match ^[a-z]+$"}},
      {"the wrong root type", kPerson, "[1]", {"$: expected object, got array"}},
      {"a type list", json::parse(R"({"type":["string","null"]})"), "null", {}},
      {"a type list refused", json::parse(R"({"type":["string","null"]})"), "3",
       {"$: expected string or null, got integer"}},
      {"number takes integers", json::parse(R"({"type":"number"})"), "4", {}},
      {"schema for other members", json::parse(R"({"additionalProperties":{"type":"number"}})"), R"({"a b":"x"})",
       {R"($["a b"]: expected number, got string)"}},
      {"false allows nothing", json::parse(R"({"properties":{"a":false}})"), R"({"a":1})", {"$.a: not allowed"}},
      {"true allows anything", json::parse(R"({"properties":{"a":true}})"), R"({"a":1})", {}},
      {"unknown keywords are ignored", json::parse(R"({"format":"email","type":"string"})"), R"("x")", {}},
      {"an invalid pattern says so", json::parse(R"({"pattern":"("})"), R"("x")", {"$: invalid pattern ("}},
      // Numbers print as the page prints them; equal numbers match in any form.
      {"fractions and exponents", json::parse(R"({"minimum":0.5,"maximum":1e21})"), "0.25",
       {"$: expected at least 0.5, got 0.25"}},
      {"a huge number", json::parse(R"({"maximum":1e21})"), "2e21", {"$: expected at most 1e+21, got 2e+21"}},
      {"a tiny number", json::parse(R"({"minimum":1e-6})"), "1e-7", {"$: expected at least 0.000001, got 1e-7"}},
      {"const 1 takes 1.0", json::parse(R"({"const":1})"), "1.0", {}},
      {"enum shows floats bare", json::parse(R"({"enum":[2.0,"a",null,[1]]})"), "3",
       {R"($: expected one of 2, "a", null, [1])"}},
      {"names with dollars and digits", json::parse(R"({"additionalProperties":false})"), R"({"$a1":1})",
       {R"($: unexpected member "$a1")"}},
      {"names needing quotes", json::parse(R"({"additionalProperties":{"type":"string"}})"), R"({"1x":1,"q\"":2})",
       {R"($["1x"]: expected string, got integer)", R"($["q\""]: expected string, got integer)"}},
      {"a pattern finds a match anywhere", json::parse(R"({"pattern":"b+"})"), R"("abbc")", {}},
      {"nested paths", json::parse(R"({"items":{"properties":{"a":{"items":{"type":"string"}}}}})"), R"([{"a":[1]}])",
       {"$[0].a[0]: expected string, got integer"}},
  };
  for (const auto& c : cases) {
    json value = json::parse(c.value);
    EXPECT_EQ(schema_errors(value, c.schema), c.errors) << c.what << ": " << c.value;
    EXPECT_EQ(schema_errors(nlohmann::ordered_json::parse(c.value), c.schema), c.errors) << c.what << ": " << c.value;
  }
}

TEST(RunsJsonSchema, StopsAtFiveErrorsInTheOrderFound) {
  json value = json::parse(R"({"tags":[1,2,3,4,5,6,7]})");
  EXPECT_EQ(schema_errors(value, kPerson),
            (std::vector<std::string>{R"($: missing required "name")", R"($: missing required "age")",
                                      "$.tags: expected at most 2 items", "$.tags[0]: expected string, got integer",
                                      "$.tags[1]: expected string, got integer"}));
}

TEST(RunsJsonSchema, WalksMembersInTheReplysOrderIndexNamesFirst) {
  json schema = json::parse(R"({"additionalProperties":false})");
  const char* text = R"({"b":1,"10":1,"a":1,"2":1,"01":1})";
  EXPECT_EQ(schema_errors(nlohmann::ordered_json::parse(text), schema),
            (std::vector<std::string>{R"($: unexpected member "2")", R"($: unexpected member "10")",
                                      R"($: unexpected member "b")", R"($: unexpected member "a")",
                                      R"($: unexpected member "01")"}))
      << text;
}

}  // namespace
}  // namespace lumora::runs

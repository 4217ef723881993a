// Placeholders read and filled as the studio does: double braces first,
// their values seen by the single-brace pass, missing names emptied.

#include "runs/placeholders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumora::runs {
namespace {

TEST(RunsPlaceholders, DetectsNamesInOrderDoubleBracesFirst) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  } cases[] = {
      {"Hi {{ name }} and {name}", {"name"}},
      {"{b} then {{a}} and {{ b }} and {c d} {{x-y}}", {"a", "b"}},
      {"{{ first_1 }}{second}", {"first_1", "second"}},
      {"none here { }", {}},
      {"", {}},
      // Tabs, newlines and no-break spaces count as the spaces around a name.
      {"{{\tt\n}} {{\xC2\xA0nb\xC2\xA0}} {{\xE3\x80\x80wide}}", {"t", "nb", "wide"}},
      // A third brace: the inner pair matches, and so does {x} inside {{x}}.
      {"{{{a}}}", {"a"}},
      {"{{ a }", {}},
      {"{{a}} {{a}}", {"a"}},
      {"{é} {a\xC3\xA9}", {}},
      {"{{", {}},
      {"{", {}},
      {"}{a}{", {"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_placeholders(c.text), c.names) << c.text;
}

TEST(RunsPlaceholders, CompilesDoubleThenSingle) {
  struct Case {
    std::string text;
    Values values;
    std::string out;
  } cases[] = {
      {"Hi {{ name }} and {name}!", {{"name", "Ann"}}, "Hi Ann and Ann!"},
      {"Hi {{ name }} and {name}!", {}, "Hi  and !"},
      {"{{outer}}", {{"outer", "say {inner}"}, {"inner", "hello"}}, "say hello"},
      {"{{ spaced }} { notname }", {{"spaced", "s"}}, "s { notname }"},
      // A value with double braces is not read again as double braces.
      {"{{a}}", {{"a", "{{b}}"}, {"b", "B"}}, "{B}"},
      {"{{{a}}}", {{"a", "x y"}}, "{x y}"},
      {"{{{a}}}", {{"a", "b"}, {"b", "y"}}, "y"},
      {"{{ a }", {{"a", "x"}}, "{{ a }"},
      {"caf\xC3\xA9 {{\xC2\xA0n\xC2\xA0}} {n}", {{"n", "\xE2\x9C\x93"}}, "caf\xC3\xA9 \xE2\x9C\x93 \xE2\x9C\x93"},
      {"$& {a}", {{"a", "$1 $&"}}, "$& $1 $&"},
      {"no names", {{"a", "x"}}, "no names"},
      {"", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(compile_prompt(c.text, c.values), c.out) << c.text;
}

}  // namespace
}  // namespace lumora::runs

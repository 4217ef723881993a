// Evaluator rules on replies: the studio's kinds, verdicts and messages,
// with the run's values filled in, judged rules left pending and settled,
// and replies or patterns that would overrun a naive regex engine.

#include "runs/evaluators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runs/judge.h"

namespace lumora::runs {
namespace {

RuleOutcome one(const char* rule, std::string_view reply, const Values& values = {}) {
  auto out = evaluate(reply, {json::parse(rule)}, values);
  return out ? out->results.at(0) : RuleOutcome{"<none>", false, "<no outcome>"};
}

struct Case {
  const char* rule;
  std::string reply;
  bool passed;
  std::string message;
};

void expect_cases(const std::vector<Case>& cases, const Values& values = {}) {
  for (const auto& c : cases) {
    RuleOutcome r = one(c.rule, c.reply, values);
    EXPECT_EQ(r.passed, c.passed) << c.rule << " on " << c.reply.substr(0, 200);
    EXPECT_EQ(r.message, c.message) << c.rule << " on " << c.reply.substr(0, 200);
  }
}

TEST(RunsEvaluators, KindsAndMessagesAsTheStudioHasThem) {
  expect_cases({
      {R"({"type":"equals","text":"yes"})", "  yes ", true, "Exact match"},
      {R"({"type":"equals","text":"yes"})", "Yes", false, "Expected exact match"},
      {R"({"type":"contains","text":"WORLD"})", "hello world", true, "Contains match"},
      {R"({"type":"contains","text":"moon"})", "hello", false, R"(Missing "moon")"},
      {R"({"type":"Contains","value":"ell"})", "hello", true, "Contains match"},
      {R"({"type":"text","mode":"Equals","text":"a"})", "a", true, "Exact match"},
      {R"({"type":"text","text":"A"})", "bab", true, "Contains match"},
      {R"({"type":"contains"})", "x", false, "Missing text value"},
      {R"({"type":"regex","pattern":"HEL+"})", "hello", true, "Regex match"},
      {R"({"type":"regex","pattern":"HEL+","flags":""})", "hello", false, "Regex did not match (HEL+)"},
      {R"({"type":"regex","pattern":"("})", "x", false, "Invalid regex pattern"},
      {R"({"type":"regex","pattern":"a","flags":"zz"})", "a", false, "Invalid regex pattern"},
      {R"({"type":"regex","pattern":" "})", "a", false, "Missing regex pattern"},
      {R"({"type":"minLength","minLength":2})", "\xF0\x9F\x98\x80", true, "Length >= 2"},
      {R"({"type":"min_length","min":3})", "\xF0\x9F\x98\x80", false, "Length below 3"},
      {R"({"type":"minLength","minLength":"abc"})", "x", false, "Invalid min length"},
      {R"({"type":"max_length","value":1})", "ab", false, "Length above 1"},
      {R"({"type":"maxLength","max":5})", "", true, "Length <= 5"},
      {R"({"type":"maxLength"})", "x", false, "Invalid max length"},
      {R"({"type":"sentiment"})", "x", false, "Unsupported evaluator type: sentiment"},
      {R"({})", "x", false, "Unsupported evaluator type: unknown"},
      {R"({"type":"isJson"})", R"( {"a": [1, 2]} )", true, "Valid JSON"},
      {R"({"type":"isjson"})", R"("text")", true, "Valid JSON"},
      {R"({"type":"isJson"})", "```json\n{\"a\":1}\n```", false, "Not valid JSON"},
      {R"({"type":"isJson"})", "", false, "Not valid JSON"},
      {R"({"type":"jsonSchema","schema":{"type":"object","required":["a"]}})", R"({"a":1})", true, "Matches schema"},
      {R"({"type":"jsonSchema","schema":{"type":"object","required":["a"]}})", R"({"b":1})", false,
       R"(Schema mismatch: $: missing required "a")"},
      {R"({"type":"jsonSchema","schema":{"type":"object"}})", "nope", false, "Not valid JSON"},
      {R"({"type":"jsonSchema"})", "{}", false, "Missing JSON schema"},
      {R"({"type":"judge","rubric":"polite","judgeModel":"p::m"})", "hi", false, "Judging…"},
      {R"({"type":"judge","judgeModel":"p::m"})", "hi", false, "Missing rubric"},
      {R"({"type":"judge","rubric":"polite"})", "hi", false, "No judge model chosen"},
  });
}

TEST(RunsEvaluators, ReadsRuleMembersAsThePageDoes) {
  expect_cases({
      // Lengths count UTF-16 units: é is one, an emoji two; bounds print as numbers.
      {R"({"type":"maxLength","maxLength":3})", "\xC3\xA9\xC3\xA9\xC3\xA9", true, "Length <= 3"},
      {R"({"type":"maxLength","maxLength":3})", "a\xF0\x9F\x98\x80\xF0\x9F\x98\x80", false, "Length above 3"},
      {R"({"type":"minLength","minLength":" 0x10 "})", std::string(16, 'a'), true, "Length >= 16"},
      {R"({"type":"minLength","minLength":"1e1"})", "abc", false, "Length below 10"},
      {R"({"type":"minLength","minLength":2.5})", "abc", true, "Length >= 2.5"},
      {R"({"type":"minLength","minLength":"Infinity"})", "abc", false, "Invalid min length"},
      {R"({"type":"minLength","minLength":"  "})", "abc", false, "Invalid min length"},
      {R"({"type":"minLength","minLength":true})", "abc", false, "Invalid min length"},
      {R"({"type":"minLength","minLength":null,"min":"2"})", "abc", true, "Length >= 2"},
      // An empty text is set, so `value` is not read.
      {R"({"type":"contains","text":"","value":"a"})", "a", false, "Missing text value"},
      {R"({"type":"contains","text":5})", "a5", true, "Contains match"},
      {R"({"type":"contains","text":{"b":[1,2.0]}})", R"(x{"b":[1,2]})", true, "Contains match"},
      {R"({"type":"contains","text":"\u00c9T\u00c9"})", "l'\xC3\xA9t\xC3\xA9", true, "Contains match"},
      {R"({"type":"equals","text":"\u00a0ok\u3000"})", "\xEF\xBB\xBFok\n", true, "Exact match"},
      {R"({"type":"text","mode":"exact","text":"b"})", "abc", true, "Contains match"},
      {R"({"type":"  JUDGE "})", "x", false, "Missing rubric"},
      {R"({"type":"regex","pattern":"  ^a$  "})", "a", true, "Regex match"},
      {R"({"type":"regex","pattern":"a","flags":null})", "A", true, "Regex match"},
      {R"({"type":"regex","pattern":"^b","flags":"m"})", "a\nb", true, "Regex match"},
      {R"({"type":"regex","pattern":"^b","flags":"i"})", "a\nb", false, "Regex did not match (^b)"},
      {R"({"type":"regex","pattern":"a.b","flags":"s"})", "a\nb", true, "Regex match"},
      {R"({"type":"regex","pattern":"a.b","flags":""})", "a\nb", false, "Regex did not match (a.b)"},
      {R"({"type":"regex","pattern":"[.]","flags":"s"})", "\n", false, "Regex did not match ([.])"},
      {R"({"type":"regex","pattern":"b","flags":"y"})", "ab", false, "Regex did not match (b)"},
      {R"({"type":"regex","pattern":"a","flags":"gy"})", "ab", true, "Regex match"},
      {R"({"type":"regex","pattern":"a","flags":"gdu"})", "ab", true, "Regex match"},
      {R"({"type":"regex","pattern":"a","flags":"ii"})", "a", false, "Invalid regex pattern"},
      {R"({"type":"regex","pattern":"a","flags":"uv"})", "a", false, "Invalid regex pattern"},
      {R"({"type":"regex","pattern":"a","flags":5})", "a", false, "Invalid regex pattern"},
      {R"({"type":"regex","pattern":"(\\w)\\1"})", "abccd", true, "Regex match"},
      {R"({"type":"regex","pattern":"a|b$"})", "xa!", true, "Regex match"},
      {R"({"type":"regex","pattern":"(?=x)x\\b"})", "yx", true, "Regex match"},
      {R"({"name":"","type":"isJson"})", "\xE2\x80\xA8[1]\xC2\xA0", true, "Valid JSON"},
  });
}

TEST(RunsEvaluators, LargeRepliesAndHeavyPatternsNeverCrash) {
  std::string big(2 * 1024 * 1024, 'a');
  std::string big_tail = big + "END";
  expect_cases({
      {R"({"type":"regex","pattern":"a*b"})", big, false, "Regex did not match (a*b)"},
      {R"({"type":"regex","pattern":"(a|b)*c"})", big, false, "Regex did not match ((a|b)*c)"},
      {R"({"type":"regex","pattern":".*END$"})", big_tail, true, "Regex match"},
      {R"({"type":"regex","pattern":"^(?:a+)+$"})", big, true, "Regex match"},
      {R"({"type":"regex","pattern":"(a)\\1b"})", big, false, "Reply too long for this regex ((a)\\1b)"},
      {R"({"type":"regex","pattern":"(a)\\1"})", std::string(60000, 'a'), true, "Regex match"},
      {R"({"type":"regex","pattern":"(?:(?:(?:(?:a?){100}){10}){10})b"})", "aab", true, "Regex match"},
      {R"({"type":"maxLength","maxLength":2097152})", big, true, "Length <= 2097152"},
      {R"({"type":"contains","text":"END"})", big_tail, true, "Contains match"},
      {R"({"type":"isJson"})", std::string(100000, '[') + std::string(100000, ']'), true, "Valid JSON"},
  });
}

TEST(RunsEvaluators, FillsRulesWithTheRunsValues) {
  Values values = {{"expected", "Paris"}, {"city", "Lyon"}, {"re", "a+b"}};
  expect_cases(
      {
          {R"({"type":"equals","text":"{{expected}}"})", "Paris", true, "Exact match"},
          {R"({"type":"equals","text":"{{ expected }}"})", "paris", false, "Expected exact match"},
          {R"({"type":"contains","value":"not {city}"})", "It is not Lyon.", true, "Contains match"},
          {R"({"type":"contains","text":"{{missing}}x"})", "abc", false, R"(Missing "x")"},
          {R"({"type":"regex","pattern":"^{{re}}$"})", "aaab", true, "Regex match"},
          {R"({"type":"equals","text":"{{expected}}"})", "", false, "Expected exact match"},
      },
      values);
  json rule = json::parse(R"({"name":"{{city}}","type":"judge","text":7,"rubric":"Mentions {{city}}","mode":"{city}"})");
  EXPECT_EQ(rule_with_values(rule, values),
            json::parse(R"({"name":"{{city}}","type":"judge","text":7,"rubric":"Mentions Lyon","mode":"{city}"})"));
}

TEST(RunsEvaluators, NamesRulesRunsThemAllAndNeedsEveryPass) {
  std::vector<json> rules = {json::parse(R"({"type":"minLength","minLength":"x"})"),
                             json::parse(R"({"name":"greet","type":"contains","text":"he"})"),
                             json::parse(R"({"name":7,"type":"contains","text":"lo"})")};
  auto out = evaluate("hello", rules, {});
  ASSERT_TRUE(out);
  EXPECT_EQ(to_json(*out), json::parse(R"({"passed":false,"results":[
      {"name":"Evaluator 1","passed":false,"message":"Invalid min length"},
      {"name":"greet","passed":true,"message":"Contains match"},
      {"name":"7","passed":true,"message":"Contains match"}]})"));
  EXPECT_FALSE(evaluate("x", {}, {}));
}

TEST(RunsEvaluators, TakesAtMostSixObjectRules) {
  struct Case {
    const char* parameters;
    std::size_t count;
  } cases[] = {
      {R"({"evaluators":[1,{"a":1},"x",null,[],{"b":2}]})", 2},
      {R"({"evaluators":[{},{},{},{},{},{},{}]})", 6},
      {R"({"evaluators":[1,2,3,4,5,6,{},{},{},{},{},{},{}]})", 6},
      {R"({"evaluators":{"a":{}}})", 0},
      {R"({"temperature":1})", 0},
      {R"([{"evaluators":[{}]}])", 0},
      {"null", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(rules_of(json::parse(c.parameters)).size(), c.count) << c.parameters;
  EXPECT_EQ(rules_of(json::parse(R"({"evaluators":[1,{"a":1}]})")).at(0), json::parse(R"({"a":1})"));
}

TEST(RunsEvaluators, WaitsForEveryJudgeThenSettles) {
  std::vector<json> rules = {
      json::parse(R"({"name":"has","type":"contains","text":"a"})"),
      json::parse(R"({"name":"tone","type":"judge","rubric":"Mentions {{city}} politely","judgeModel":" p::judge "})"),
      json::parse(R"({"name":"form","type":"judge","rubric":"Short","judgeModel":"p::other"})"),
  };
  Values values = {{"city", "Oslo"}};
  auto first = evaluate("a reply", rules, values);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->passed);
  EXPECT_EQ(to_json(*first)["results"][1], json::parse(R"({"name":"tone","passed":false,"message":"Judging…","pending":true})"));

  auto asks = judge_requests(*first, rules, values);
  ASSERT_EQ(asks.size(), 2u);
  EXPECT_EQ(asks[0].index, 1u);
  EXPECT_EQ(asks[0].rubric, "Mentions Oslo politely");
  EXPECT_EQ(asks[0].judge_model, "p::judge");
  EXPECT_EQ(asks[1].index, 2u);
  EXPECT_EQ(asks[1].rubric, "Short");
  EXPECT_EQ(asks[1].judge_model, "p::other");

  EvalOutcome outcome = *first;
  apply_judge_verdict(outcome, 1, true, "Polite");
  EXPECT_FALSE(outcome.passed);
  apply_judge_verdict(outcome, 2, true, "Short enough");
  EXPECT_EQ(to_json(outcome), json::parse(R"({"passed":true,"results":[
      {"name":"has","passed":true,"message":"Contains match"},
      {"name":"tone","passed":true,"message":"Polite"},
      {"name":"form","passed":true,"message":"Short enough"}]})"));
  EXPECT_TRUE(judge_requests(outcome, rules, values).empty());
  apply_judge_verdict(outcome, 2, false, "Too long");
  EXPECT_FALSE(outcome.passed);
  apply_judge_verdict(outcome, 9, true, "nowhere");
  EXPECT_FALSE(outcome.passed);

  EvalOutcome stopped = *first;
  end_judging(stopped, "Stopped");
  EXPECT_EQ(to_json(stopped), json::parse(R"({"passed":false,"results":[
      {"name":"has","passed":true,"message":"Contains match"},
      {"name":"tone","passed":false,"message":"Stopped"},
      {"name":"form","passed":false,"message":"Stopped"}]})"));
}

TEST(RunsEvaluators, AsksNoJudgeForAnIncompleteRule) {
  std::vector<json> rules = {json::parse(R"({"type":"judge","rubric":"r"})")};
  auto out = evaluate("x", rules, {});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->results[0].message, kNoJudgeModel);
  EXPECT_TRUE(judge_requests(*out, rules, {}).empty());
  // A pending result without its rule asks with nothing rather than failing.
  EvalOutcome orphan{false, {{"x", false, kJudging, true}}};
  auto asks = judge_requests(orphan, {}, {});
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].rubric, "");
}

}  // namespace
}  // namespace lumora::runs

#include "runs/evaluators.h"

#include <cmath>
#include <initializer_list>
#include <optional>

#include "runs/judge.h"
#include "runs/json_schema.h"
#include "runs/page_regex.h"
#include "runs/page_text.h"
#include "runs/placeholders.h"

namespace lumora::runs {
namespace {

struct Verdict {
  bool passed = false;
  std::string message;
  bool pending = false;
};

Verdict fail(std::string message) { return {false, std::move(message)}; }

const json kNull;

const json& member(const json& rule, const char* key) {
  auto it = rule.find(key);
  return it == rule.end() ? kNull : *it;
}

// The first of the members that is there and not null.
const json& first_set(const json& rule, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (const json& v = member(rule, key); !v.is_null()) return v;
  }
  return kNull;
}

double to_number(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string() && !trim_space(v.get_ref<const std::string&>()).empty()) {
    return number_of_text(v.get_ref<const std::string&>());
  }
  return NAN;
}

// A reply parses as the page's JSON.parse reads it, members kept in order.
std::optional<nlohmann::ordered_json> parse_reply(std::string_view reply) {
  std::string_view text = trim_space(reply);
  auto v = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

Verdict text_rule(std::string_view reply, const json& rule, const std::string& type) {
  std::string mode = type == "text" ? lower_case(as_text(member(rule, "mode"))) : type;
  if (mode.empty()) mode = "contains";
  std::string value(trim_space(as_text(first_set(rule, {"text", "value"}))));
  if (value.empty()) return fail("Missing text value");
  if (mode == "equals") {
    bool ok = trim_space(reply) == value;
    return {ok, ok ? "Exact match" : "Expected exact match"};
  }
  bool ok = lower_case(reply).find(lower_case(value)) != std::string::npos;
  return {ok, ok ? "Contains match" : "Missing \"" + value + "\""};
}

Verdict regex_rule(std::string_view reply, const json& rule) {
  std::string pattern(trim_space(as_text(member(rule, "pattern"))));
  if (pattern.empty()) return fail("Missing regex pattern");
  const json& flags = member(rule, "flags");
  switch (regex_test(pattern, flags.is_null() ? "i" : as_text(flags), reply)) {
    case RegexTest::Match: return {true, "Regex match"};
    case RegexTest::NoMatch: return fail("Regex did not match (" + pattern + ")");
    case RegexTest::Invalid: return fail("Invalid regex pattern");
    case RegexTest::TooLong: return fail("Reply too long for this regex (" + pattern + ")");
  }
  return fail("Invalid regex pattern");
}

Verdict length_rule(std::string_view reply, const json& rule, bool at_least) {
  double bound = at_least ? to_number(first_set(rule, {"minLength", "min", "value"}))
                          : to_number(first_set(rule, {"maxLength", "max", "value"}));
  if (!std::isfinite(bound)) return fail(at_least ? "Invalid min length" : "Invalid max length");
  double length = static_cast<double>(utf16_units(reply));
  std::string shown = number_text(bound);
  if (at_least) {
    bool ok = length >= bound;
    return {ok, ok ? "Length >= " + shown : "Length below " + shown};
  }
  bool ok = length <= bound;
  return {ok, ok ? "Length <= " + shown : "Length above " + shown};
}

Verdict schema_rule(std::string_view reply, const json& rule) {
  const json& schema = member(rule, "schema");
  if (!schema.is_object() && !schema.is_boolean()) return fail("Missing JSON schema");
  auto parsed = parse_reply(reply);
  if (!parsed) return fail("Not valid JSON");
  auto errors = schema_errors(*parsed, schema);
  if (errors.empty()) return {true, "Matches schema"};
  std::string message = "Schema mismatch: ";
  for (std::size_t i = 0; i < errors.size(); ++i) message += (i ? "; " : "") + errors[i];
  return fail(message);
}

Verdict evaluate_rule(std::string_view reply, const json& rule) {
  std::string type = lower_case(trim_space(as_text(member(rule, "type"))));
  if (type == "contains" || type == "equals" || type == "text") return text_rule(reply, rule, type);
  if (type == "regex") return regex_rule(reply, rule);
  if (type == "minlength" || type == "min_length") return length_rule(reply, rule, true);
  if (type == "maxlength" || type == "max_length") return length_rule(reply, rule, false);
  if (type == "isjson") return parse_reply(reply) ? Verdict{true, "Valid JSON"} : fail("Not valid JSON");
  if (type == "jsonschema") return schema_rule(reply, rule);
  if (type == "judge") {
    if (trim_space(as_text(member(rule, "rubric"))).empty()) return fail("Missing rubric");
    if (trim_space(as_text(member(rule, "judgeModel"))).empty()) return fail(kNoJudgeModel);
    return {false, kJudging, true};
  }
  return fail("Unsupported evaluator type: " + (type.empty() ? std::string("unknown") : type));
}

void settle(EvalOutcome& outcome) {
  outcome.passed = true;
  for (const auto& r : outcome.results) outcome.passed = outcome.passed && r.passed;
}

}  // namespace

std::vector<json> rules_of(const json& parameters) {
  std::vector<json> rules;
  if (!parameters.is_object()) return rules;
  auto list = parameters.find("evaluators");
  if (list == parameters.end() || !list->is_array()) return rules;
  for (const json& rule : *list) {
    if (rules.size() == kMaxRules) break;
    if (rule.is_object()) rules.push_back(rule);
  }
  return rules;
}

json rule_with_values(const json& rule, const Values& values) {
  json out = rule;
  if (!out.is_object()) return out;
  for (const char* key : {"text", "value", "pattern", "rubric"}) {
    auto it = out.find(key);
    if (it == out.end() || !it->is_string()) continue;
    const std::string& text = it->get_ref<const std::string&>();
    if (text.find('{') != std::string::npos) *it = compile_prompt(text, values);
  }
  return out;
}

std::optional<EvalOutcome> evaluate(std::string_view reply, const std::vector<json>& rules, const Values& values) {
  if (rules.empty()) return std::nullopt;
  EvalOutcome outcome;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    std::string name = as_text(member(rules[i], "name"));
    if (name.empty()) name = "Evaluator " + std::to_string(i + 1);
    Verdict v = rules[i].is_object() ? evaluate_rule(reply, rule_with_values(rules[i], values))
                                     : fail("Unsupported evaluator type: unknown");
    outcome.results.push_back({std::move(name), v.passed, std::move(v.message), v.pending});
  }
  settle(outcome);
  return outcome;
}

std::vector<JudgeRequest> judge_requests(const EvalOutcome& outcome, const std::vector<json>& rules,
                                         const Values& values) {
  std::vector<JudgeRequest> out;
  for (std::size_t i = 0; i < outcome.results.size(); ++i) {
    if (!outcome.results[i].pending) continue;
    json rule = i < rules.size() ? rule_with_values(rules[i], values) : json::object();
    out.push_back({i, std::string(trim_space(as_text(member(rule, "rubric")))),
                   std::string(trim_space(as_text(member(rule, "judgeModel"))))});
  }
  return out;
}

void apply_judge_verdict(EvalOutcome& outcome, std::size_t index, bool passed, std::string message) {
  if (index < outcome.results.size()) {
    RuleOutcome& r = outcome.results[index];
    r.passed = passed;
    r.message = std::move(message);
    r.pending = false;
  }
  settle(outcome);
}

void end_judging(EvalOutcome& outcome, const std::string& message) {
  bool judging = false;
  for (auto& r : outcome.results) {
    if (!r.pending) continue;
    judging = true;
    r = {r.name, false, message, false};
  }
  if (judging) settle(outcome);
}

json to_json(const EvalOutcome& outcome) {
  json results = json::array();
  for (const auto& r : outcome.results) {
    json item = {{"name", r.name}, {"passed", r.passed}, {"message", r.message}};
    if (r.pending) item["pending"] = true;
    results.push_back(std::move(item));
  }
  return {{"passed", outcome.passed}, {"results", std::move(results)}};
}

}  // namespace lumora::runs

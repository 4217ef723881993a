#pragma once
// Evaluator rules, as the studio stores them in its parameters
// (`evaluators`: an array of objects with `name`, `type` and the type's own
// members), applied to one reply. Same kinds, messages and verdicts as the
// page: contains / equals / text (with `mode`), regex (`pattern`, `flags`,
// "i" by default), minLength / maxLength (UTF-16 code units, as the page
// counts), isJson, jsonSchema (`schema`) and judge (`rubric`, `judgeModel`),
// which comes back pending for the caller to ask the judge.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_text.h"
#include "runs/eval_outcome.h"
#include "runs/values.h"

namespace lumora::runs {

inline constexpr std::size_t kMaxRules = 6;

// The rule objects of a parameters object's `evaluators`, at most kMaxRules;
// members that are not objects are skipped.
std::vector<json> rules_of(const json& parameters);

// The rule with `{{name}}` in its text, value, pattern and rubric filled
// from `values` (unknown names become empty, as in prompts).
json rule_with_values(const json& rule, const Values& values);

// Nothing without rules. Rule names default to "Evaluator N".
std::optional<EvalOutcome> evaluate(std::string_view reply, const std::vector<json>& rules, const Values& values);

struct JudgeRequest {
  std::size_t index = 0;  // the rule's place in the outcome's results
  std::string rubric;     // filled with the values
  std::string judge_model;
};

// The pending (judged) rules of an outcome.
std::vector<JudgeRequest> judge_requests(const EvalOutcome& outcome, const std::vector<json>& rules,
                                         const Values& values);

// The outcome with the rule at `index` decided; the overall verdict follows.
void apply_judge_verdict(EvalOutcome& outcome, std::size_t index, bool passed, std::string message);

// Every rule still pending fails with `message` (the run ended first).
void end_judging(EvalOutcome& outcome, const std::string& message);

// {"passed", "results": [{"name", "passed", "message"}]}: the form History
// and the page keep.
json to_json(const EvalOutcome& outcome);

}  // namespace lumora::runs

#pragma once
// A cell's verdicts under the run's evaluator rules.

#include <string>
#include <vector>

namespace lumora::runs {

struct RuleOutcome {
  std::string name;
  bool passed = false;
  std::string message;
  // A judged rule whose judge has not answered yet; not passed until then.
  bool pending = false;
};

struct EvalOutcome {
  bool passed = false;  // every rule passed
  std::vector<RuleOutcome> results;
};

}  // namespace lumora::runs

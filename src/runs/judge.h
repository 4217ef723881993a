#pragma once
// Grading an answer by another model: the request the judge gets and how
// its answer is read (the same instructions and reading as the studio's).

#include <string>
#include <string_view>

#include "base/json_text.h"
#include "base/result.h"

namespace lumora::runs {

inline constexpr const char* kJudging = "Judging…";
inline constexpr const char* kNoJudgeModel = "No judge model chosen";
inline constexpr const char* kUnreadable = "Judge answer could not be read";
inline constexpr const char* kJudgeStopped = "Stopped before the judge answered";

struct JudgeVerdict {
  bool passed = false;
  std::string message;
};

// The judge's one user message, as a chat `messages` array.
json judge_messages(std::string_view rubric, std::string_view answer);

// A JSON object with a boolean `pass` (or `passed`) anywhere in the text,
// else a first line opening with PASS or FAIL; anything else fails with
// "Judge answer could not be read: …".
JudgeVerdict parse_judge_answer(std::string_view text);

// The verdict of one judge call: its answer read as above, or its failure
// ("Judge failed: …", or kJudgeStopped when the run stopped it).
JudgeVerdict judge_call_verdict(const Result<json>& answer, bool stopped);

}  // namespace lumora::runs

/*
 * Rewrites an outgoing body in place to fit the effort spelling its provider takes. The effort is
 * copied out before anything is erased, because the erasures remove members it may come from. Each
 * spelling then drops its rivals, and the two that carry an effort fill their own member only
 * where the body lacks one.
 */
#include "provider_http/studio_members.h"

#include <optional>
#include <string>

namespace lumora::provider_http {
namespace {

std::optional<std::string> string_at(const json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The effort the studio wrote, in the order its own effort control reads it.
std::optional<std::string> effort_of(const json& body) {
  // A member that is not a string counts as absent, so {"reasoningEffort": 3, "reasoning_effort":
  // "low"} gives "low".
  if (auto e = string_at(body, "reasoningEffort")) return e;
  if (auto e = string_at(body, "reasoning_effort")) return e;
  auto reasoning = body.find("reasoning");
  if (reasoning != body.end() && reasoning->is_object()) return string_at(*reasoning, "effort");
  return std::nullopt;
}

bool carries_only_effort(const json& body) {
  auto reasoning = body.find("reasoning");
  return reasoning != body.end() && reasoning->is_object() && reasoning->size() == 1 &&
         reasoning->contains("effort");
}

}  // namespace

void keep_studio_members_out(json& body, EffortSpelling spelling) {
  if (!body.is_object()) return;
  const auto effort = effort_of(body);
  body.erase("evaluators");
  body.erase("reasoningEffort");
  switch (spelling) {
    case EffortSpelling::ReasoningObject: {
      body.erase("reasoning_effort");
      if (!effort) return;
      // An effort already inside `reasoning` wins over the other spellings, and a `reasoning` that
      // is not an object stays as it came.
      auto reasoning = body.find("reasoning");
      if (reasoning == body.end()) {
        body["reasoning"] = json{{"effort", *effort}};
      } else if (reasoning->is_object() && !reasoning->contains("effort")) {
        (*reasoning)["effort"] = *effort;
      }
      return;
    }
    case EffortSpelling::ReasoningEffort:
      if (carries_only_effort(body)) body.erase("reasoning");
      // A `reasoning_effort` already in the body is kept: with "high" in `reasoningEffort` and
      // "low" here, "low" is sent.
      if (effort && !body.contains("reasoning_effort")) body["reasoning_effort"] = *effort;
      return;
    case EffortSpelling::None:
      if (carries_only_effort(body)) body.erase("reasoning");
      body.erase("reasoning_effort");
      return;
  }
}

}  // namespace lumora::provider_http

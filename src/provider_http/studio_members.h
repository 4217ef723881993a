#pragma once
// The studio keeps a few members of its own in a model's parameters object:
// the evaluator rules (`evaluators`) and the reasoning effort, which it writes
// three times over (`reasoningEffort`, `reasoning_effort`, `reasoning.effort`)
// so that each provider family finds the spelling it knows. Providers that
// check their bodies refuse members they do not know, so every adapter passes
// its outgoing body through here before it is sent.

#include "base/json_text.h"
#include "provider_http/provider_kind.h"

namespace lumora::provider_http {

// Removes `evaluators` and `reasoningEffort` from the body object and leaves
// the effort only in the spelling given. A `reasoning` object that carries
// more than the effort was typed by the user and is kept (with the effort
// added for OpenRouter). Bodies that are not objects are left alone.
void keep_studio_members_out(json& body, EffortSpelling spelling);

}  // namespace lumora::provider_http

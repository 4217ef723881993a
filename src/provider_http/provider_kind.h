#pragma once
// The one table of provider kinds: how a stored kind text is recognised, what
// the user sees, which adapter family speaks to it and which build setting
// holds its base address. Adding a provider is one row (plus its adapter when
// it speaks a new family).

#include <array>
#include <string>
#include <string_view>

#include "base/build_settings.h"
#include "base/result.h"

namespace lumora::provider_http {

enum class Family { OpenAiCompatible, Anthropic, Gemini, Cohere, Fal };

// The family's name on the bridge (`provider_kinds_list`): the page picks its
// media and parameter behaviour by family, never by kind id.
std::string_view family_name(Family family);

// How a kind takes the studio's reasoning effort in a chat body.
enum class EffortSpelling {
  ReasoningObject,  // {"reasoning": {"effort": …}}
  ReasoningEffort,  // {"reasoning_effort": …}
  None,             // no effort member at all
};

struct ProviderKind {
  std::string_view id;
  std::string_view label;
  Family family;
  // The base of an OpenAI-compatible kind; null for families with their own
  // settings.
  std::string BuildSettings::*base;
  EffortSpelling effort;
  // Position in the kind menu (provider_kinds_list).
  int menu_order;
  // The catalogue is a fixed list, not a request.
  bool static_catalogue = false;
  // A streamed chat takes {"stream_options": {"include_usage": true}} and
  // then reports usage in a last chunk.
  bool stream_usage_option = false;
  // The user names the base address (any host, loopback and private networks
  // included) and the key is optional; `base` is null.
  bool user_base = false;
};

// In the order the "Use: …" message names them.
inline constexpr std::array<ProviderKind, 12> kProviderKinds = {{
    {"openai", "OpenAI", Family::OpenAiCompatible, &BuildSettings::openaiBase, EffortSpelling::ReasoningEffort, 0, false, true},
    {"openrouter", "OpenRouter", Family::OpenAiCompatible, &BuildSettings::openrouterBase, EffortSpelling::ReasoningObject, 3},
    {"anthropic", "Anthropic", Family::Anthropic, nullptr, EffortSpelling::None, 1},
    {"google", "Google (Gemini)", Family::Gemini, nullptr, EffortSpelling::None, 2},
    {"fal", "fal.ai", Family::Fal, nullptr, EffortSpelling::None, 10},
    {"xai", "xAI (Grok)", Family::OpenAiCompatible, &BuildSettings::xaiBase, EffortSpelling::ReasoningEffort, 4, false, true},
    {"deepseek", "DeepSeek", Family::OpenAiCompatible, &BuildSettings::deepseekBase, EffortSpelling::ReasoningEffort, 5, false, true},
    {"mistral", "Mistral AI", Family::OpenAiCompatible, &BuildSettings::mistralBase, EffortSpelling::ReasoningEffort, 6},
    {"cohere", "Cohere", Family::Cohere, nullptr, EffortSpelling::None, 7},
    {"groq", "Groq", Family::OpenAiCompatible, &BuildSettings::groqBase, EffortSpelling::ReasoningEffort, 8, false, true},
    {"perplexity", "Perplexity (Sonar)", Family::OpenAiCompatible, &BuildSettings::perplexityBase,
     EffortSpelling::ReasoningEffort, 9, true},
    {"openai_compatible", "OpenAI-compatible (custom URL)", Family::OpenAiCompatible, nullptr,
     EffortSpelling::ReasoningEffort, 11, false, false, true},
}};

// Trims Unicode white space and compares exactly with the kind ids; returns
// the kind's row or "Unknown provider kind '…'. Use: …".
Result<const ProviderKind*> normalize_provider_kind(std::string_view text);

// Removes leading and trailing Unicode white space from UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace lumora::provider_http

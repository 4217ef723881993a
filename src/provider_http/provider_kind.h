#pragma once
// The eleven provider kinds and how a stored kind text is recognised.

#include <array>
#include <string>
#include <string_view>

#include "app/result.h"

namespace lumora::provider_http {

inline constexpr std::array<std::string_view, 11> kProviderKinds = {
    "openai", "openrouter", "anthropic", "google", "fal", "xai",
    "deepseek", "mistral", "cohere", "groq", "perplexity"};

// Trims Unicode white space and compares exactly with the kind ids; returns
// the canonical id or "Unknown provider kind '…'. Use: …".
Result<std::string_view> normalize_provider_kind(std::string_view text);

// Removes leading and trailing Unicode white space from UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace lumora::provider_http

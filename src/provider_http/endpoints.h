#pragma once
// Provider base addresses and the small text helpers used to build request
// addresses. All functions are pure and safe to call from any thread.

#include <string>
#include <string_view>

#include "base/build_settings.h"
#include "base/percent.h"

namespace lumora::provider_http {

// The base of an OpenAI-compatible kind (and Perplexity); the OpenAI base for
// any other text.
const std::string& openai_compatible_base(const BuildSettings& settings, std::string_view kind);

// White space trimmed, then every trailing "/" removed.
std::string trim_base(std::string_view text);

}  // namespace lumora::provider_http

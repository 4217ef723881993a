#pragma once
// Provider base addresses and the small text helpers used to build request
// addresses. All functions are pure and safe to call from any thread.

#include <string>
#include <string_view>

#include "base/build_settings.h"
#include "base/percent.h"
#include "base/result.h"

namespace lumora::provider_http {

// The base of an OpenAI-compatible kind (and Perplexity); the OpenAI base for
// any other text.
const std::string& openai_compatible_base(const BuildSettings& settings, std::string_view kind);

// White space trimmed, then every trailing "/" removed.
std::string trim_base(std::string_view text);

inline constexpr const char* kBaseUrlRequired = "Base URL is required for this provider. Add one in Providers and save.";
inline constexpr const char* kBadBaseUrl = "Base URL must start with http:// or https:// and name a host.";

// A base address the user typed, as stored: http or https, a host, no user
// name or password (keys belong in the vault, and the base is shown in lists),
// no query or fragment (paths are appended to it), trailing "/" removed.
Result<std::string> check_base_url(std::string_view text);

}  // namespace lumora::provider_http

#pragma once
// Keeping credentials out of error texts. Every function works in one pass
// over the original text: all occurrences are found first, overlapping ones
// merged, and the result is built once, so an inserted "REDACTED" is never
// searched again and the time grows linearly with the text and the secrets.

#include <string>
#include <string_view>
#include <vector>

#include "http/http_client.h"

namespace lumora::http {

inline constexpr std::string_view kRedacted = "REDACTED";

// `text` with every occurrence of any of `secrets` (exact bytes) replaced by
// "REDACTED". Empty secrets are ignored. Safe to call from any thread.
std::string redact_exact(std::string_view text, const std::vector<std::string>& secrets);

// Whether a query parameter or header `name` (any letter case) names a
// credential: key, sig, signature, auth, anything ending in "key", or holding
// "token", "secret" or "password". The one rule for URLs, requests and
// headers. Safe to call from any thread.
bool credential_name(std::string_view name);

// `text` with every credential-like query value and any user info of `url`
// replaced by "REDACTED" wherever they occur.
std::string redact_secrets_in(std::string_view text, std::string_view url);

// The credentials `request` carries: the value of an Authorization header
// (with and without its scheme word), of a credential-named header such as
// x-api-key, of every cookie, and of a credential-like query parameter ("key", "api_key",
// "token", …) as sent and percent-decoded.
std::vector<std::string> request_credentials(const Request& request);

// `text` with every credential replaced by "REDACTED" in each form a server
// may reflect it: as it is, in any letter case (credentials of 4 bytes or
// more), percent-encoded or JSON-escaped (any character, "\u0073k-…"
// included), and Base64-encoded at any byte offset (standard and URL
// alphabets; credentials of 6 bytes or more). Safe to call from any thread.
std::string redact_credentials(std::string_view text, const std::vector<std::string>& credentials);

}  // namespace lumora::http

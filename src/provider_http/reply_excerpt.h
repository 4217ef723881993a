#pragma once
// What of a failed reply's body an error text may carry. Providers (and the
// proxies in front of them) sometimes echo the request in an error page, key
// included, and an error text is shown, logged and copied freely; error pages
// can also be megabytes of HTML.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::provider_http {

// Longest excerpt of a reply body kept in an error text, in bytes.
inline constexpr std::size_t kReplyExcerptLimit = 4096;

// `body` with every credential replaced by "REDACTED" (in every form
// http::redact_credentials knows), then cut to `kReplyExcerptLimit` bytes on
// a character boundary with "…" after it.
std::string reply_excerpt(std::string_view body, const std::vector<std::string>& credentials);

}  // namespace lumora::provider_http

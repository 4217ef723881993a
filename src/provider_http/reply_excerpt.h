#pragma once
// What of a failed reply's body an error text may carry. Providers (and the
// proxies in front of them) sometimes echo the request in an error page, key
// included, and an error text is shown, logged and copied freely; error pages
// can also be megabytes of HTML.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_client.h"

namespace lumora::provider_http {

// Longest excerpt of a reply body kept in an error text, in bytes.
inline constexpr std::size_t kReplyExcerptLimit = 4096;

// The credentials `request` carries: the value of an Authorization header
// (with and without its scheme word), of an x-api-key header, and of a
// credential-like query parameter ("key", "api_key", "token", …).
std::vector<std::string> request_credentials(const http::Request& request);

// `body` with every credential replaced by "REDACTED" (as sent, URL-encoded
// and JSON-escaped), then cut to `kReplyExcerptLimit` bytes on a character
// boundary with "…" after it.
std::string reply_excerpt(std::string_view body, const std::vector<std::string>& credentials);

}  // namespace lumora::provider_http

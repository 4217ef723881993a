#pragma once
// When to send a failed call again: which failures are worth a retry, and
// how long to wait first. Pure functions, safe from any thread.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/http_client.h"

namespace lumora::calls {

enum class RetryReason { RateLimited, Unavailable, Network };

// "rate_limited", "unavailable" or "network".
const char* reason_name(RetryReason reason);

// 429 and 529 are rate limits, 502/503/504 unavailability, a connection that
// failed before the request went out a network failure; anything else
// (a reply that has begun, a 4xx, a transport failure mid-request) is final.
std::optional<RetryReason> retry_reason(const http::Outcome& outcome);

// True for the statuses that say the provider is overloaded (429, 529, 503).
bool is_overload(const http::Outcome& outcome);

// Waits a reply asks for are capped, so one header cannot park a call for
// hours; the page shows the wait and the user may stop it.
inline constexpr std::chrono::milliseconds kMaxAskedWait{std::chrono::seconds(60)};

// The wait the reply's headers ask for, in this order of preference:
// retry-after-ms, retry-after (seconds or an HTTP date),
// x-ratelimit-reset-requests / x-ratelimit-reset-tokens ("1.5s", "6m0s",
// "250ms"; the longer of the two), anthropic-ratelimit-*-reset (RFC 3339;
// the latest). Names are matched lower-case. A time in the past asks for no
// wait; malformed values are ignored; the result is at most kMaxAskedWait.
std::optional<std::chrono::milliseconds> asked_wait(
    const std::vector<std::pair<std::string, std::string>>& headers, std::chrono::system_clock::time_point now);

// Exponential backoff before retry number `retry` (1 for the first):
// base × 2^(retry-1), times (1 + 0.2 × jitter) with jitter in [-1, 1],
// at most `cap`.
std::chrono::milliseconds backoff(int retry, double jitter, std::chrono::milliseconds base = std::chrono::seconds(1),
                                  std::chrono::milliseconds cap = std::chrono::seconds(60));

// A Go-style duration ("1.5s", "6m0s", "250ms", "1h2m"), or nothing.
std::optional<std::chrono::milliseconds> parse_go_duration(std::string_view text);

}  // namespace lumora::calls

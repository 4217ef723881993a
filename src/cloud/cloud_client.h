#pragma once
// The client of the maker's cloud service: desktop sign-in, session checks
// and telemetry batches. Every call goes to `base` (the build setting
// `cloudApiBase`) on the shared HTTP client, never follows a redirect to
// another origin and keeps no state between calls (the commands keep the
// session). An error text carries at most an excerpt of the service's
// answer, without the tokens that were sent.
//
// An empty `base` means the build has no cloud service: every call fails at
// once with kCloudNotConfigured and nothing is sent.
//
// All functions are safe to call from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_text.h"
#include "base/result.h"
#include "http/http_client.h"

namespace lumora::cloud {

inline constexpr const char* kCloudNotConfigured = "The cloud service is not configured in this build.";

// POST /auth/desktop/session?mode=login|signup. Result {expiresAt, loginUrl,
// sessionId}.
Result<json> start_desktop_auth(const http::Client& client, std::string_view base, std::string_view mode);

// GET /auth/desktop/session/<id>, the id percent-encoded as one path segment
// so it cannot change the path. Result {accessToken, refreshToken, status,
// userEmail}; 404 and 410 are results ("consumed", "expired").
Result<json> poll_desktop_auth(const http::Client& client, std::string_view base, std::string_view session_id);

// GET /auth/verify with the access token as cookie. A blank token, or any
// status outside 2xx, is {authenticated: false, user: null}.
Result<json> verify_auth_session(const http::Client& client, std::string_view base, std::string_view access_token);

// POST /auth/refresh with the refresh token as cookie; the decoded answer.
Result<json> refresh_auth_token(const http::Client& client, std::string_view base, std::string_view refresh_token);

// What a refresh answer carries: for each value the first text that is not
// blank (kept as it is), searching the answer, its `data`, the `tokens` of
// its `data`, then its `tokens`; each place under the keys "accessToken" or
// "access_token", "refreshToken" or "refresh_token", and "type".
struct RefreshedTokens {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> type;
};
RefreshedTokens find_refreshed_tokens(const json& answer);

// POST /auth/logout with the tokens that are given and not blank, trimmed.
// 2xx and 401 both mean done.
Status logout_auth_session(const http::Client& client, std::string_view base,
                           const std::optional<std::string>& access_token,
                           const std::optional<std::string>& refresh_token);

// POST /telemetry/events; the answer's status, whatever it is. An empty list
// answers 204 without a request.
Result<long> send_telemetry_batch(const http::Client& client, std::string_view base, const std::vector<json>& events);

// The operations the lab-assistant relay forwards, in the service's order.
inline constexpr std::string_view kLabAssistantOperations[] = {
    "metaprompt", "coach",  "optimize",  "optimize-for-cohort", "refine",
    "translate-syntax", "vary", "explain", "auto-name", "auto-tag"};

// POST /gateway/lumora-registry-service/registry/lab-assistant/<operation>
// with the access token as cookie, exactly as given. Every answer is a result
// {status, body}, `body` null when the answer is not JSON; only an unknown
// operation and a transport failure fail.
Result<json> lab_assistant_invoke(const http::Client& client, std::string_view base, std::string_view access_token,
                                  std::string_view operation, const json& body);

}  // namespace lumora::cloud

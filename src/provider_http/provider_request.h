#pragma once
// The request conventions every adapter shares: success is a 2xx status, any
// other status fails with "<opening>(<code> <phrase>): <body excerpt>", and transport
// failures and undecodable success bodies fail with the client's own text.

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/json_text.h"
#include "base/result.h"
#include "http/http_client.h"

namespace lumora::provider_http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct JsonReply {
  json body;
  std::chrono::milliseconds latency;
};

// GET `url` and decode a successful reply as JSON. `opening` is the failure
// text before the status, e.g. "models request failed (".
Result<json> get_json(const http::Client& client, const std::string& url, Headers headers, const char* opening);

// POST `body` as JSON (adding "Content-Type: application/json") and decode a
// successful reply. A set `cancel` ends the request with http::kStopped;
// a set `outcome` learns the reply's status and headers.
Result<JsonReply> post_json(const http::Client& client, const std::string& url, Headers headers,
                            const json& body, const char* opening,
                            std::shared_ptr<http::Cancellation> cancel = nullptr,
                            http::Outcome* outcome = nullptr);

// Compact text with object members in ascending byte order.
std::string body_text(const json& body);

bool is_success(long status);

// "<opening><code> <phrase>): <excerpt of the body>", the excerpt without the
// credentials `request` carried and at most 4 KiB long.
std::string status_failure(const char* opening, const http::Response& response, const http::Request& request);

}  // namespace lumora::provider_http

/*
 * Sends one JSON request through the client and turns the reply into parsed JSON or an error. Both
 * verbs keep the same order: a transport failure is passed on first, then the status is checked,
 * and only a 2xx body is parsed. The request is kept after the send because status_failure reads
 * from it the credentials to strip from the excerpt.
 */
#include "provider_http/provider_request.h"

#include "http/redaction.h"
#include "provider_http/reply_excerpt.h"

namespace lumora::provider_http {
namespace {

Result<json> decode(const std::string& text) {
  auto parsed = json_text::parse(text);
  if (!parsed) return fail("error decoding response body: " + parsed.error());
  return parsed;
}

}  // namespace

bool is_success(long status) { return status >= 200 && status <= 299; }

// `opening` must end with the parenthesis closed here: "models request failed (" and a 404 give
// "models request failed (404 Not Found): " and then the excerpt.
std::string status_failure(const char* opening, const http::Response& response, const http::Request& request) {
  return opening + http::status_text(response.status) + "): " +
         reply_excerpt(response.body, http::request_credentials(request));
}

std::string body_text(const json& body) { return json_text::to_text(body); }

Result<json> get_json(const http::Client& client, const std::string& url, Headers headers, const char* opening) {
  // Catalogues are lists of names; 8 MiB is far beyond the largest.
  http::Request request{"GET", url, std::move(headers), {}, nullptr, 8 * http::kMiB};
  auto response = client.send(request);
  if (!response) return std::move(response).take_error();
  if (!is_success(response->status)) return fail(status_failure(opening, *response, request));
  return decode(response->body);
}

Result<JsonReply> post_json(const http::Client& client, const std::string& url, Headers headers,
                            const json& body, const char* opening, std::shared_ptr<http::Cancellation> cancel,
                            http::Outcome* outcome) {
  // Appended without looking for an existing Content-Type, so callers leave that header out.
  headers.emplace_back("Content-Type", "application/json");
  http::Request request{"POST", url, std::move(headers), body_text(body), std::move(cancel)};
  // A raw pointer that stays the caller's; it must be valid until send returns.
  request.outcome = outcome;
  auto response = client.send(request);
  if (!response) return std::move(response).take_error();
  if (!is_success(response->status)) return fail(status_failure(opening, *response, request));
  auto parsed = decode(response->body);
  if (!parsed) return std::move(parsed).take_error();
  return JsonReply{std::move(*parsed), response->latency};
}

}  // namespace lumora::provider_http

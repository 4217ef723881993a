/*
 * Turns sign-in, session, telemetry and lab-assistant calls into at most one HTTP request each and
 * shapes the answer for the caller. The calls share one path: check the arguments, build the
 * request with request and json_body, pass it to send, then interpret the status and body. What a
 * status means differs by call, so send reports only transport failures and leaves statuses alone.
 * find_refreshed_tokens sends nothing: it picks the tokens out of an answer such as
 * refresh_auth_token returns.
 */
#include "cloud/cloud_client.h"

#include <algorithm>
#include <iterator>

#include "base/percent.h"
#include "base/text.h"
#include "http/redaction.h"
#include "provider_http/provider_request.h"
#include "provider_http/reply_excerpt.h"

namespace lumora::cloud {
namespace {

constexpr const char* kJson = "application/json";

// A base of nothing but whitespace counts as not configured, just like an empty one.
bool configured(std::string_view base) { return !trim_ascii(base).empty(); }

// Joins `base` and `path` with no separator and no escaping. Paths here start with a slash, so
// `base` should end without one, and a variable part must be encoded or checked by the caller
// first.
http::Request request(std::string method, std::string_view base, std::string_view path) {
  http::Request r;
  r.method = std::move(method);
  r.url = std::string(base) + std::string(path);
  // The service answers itself: a redirect elsewhere would hand our tokens
  // and the user's prompt to a host that may then answer in its name.
  r.follow_other_origins = false;
  return r;
}

// Appends the header rather than replacing one, so call it once per request.
void json_body(http::Request& r, std::string body) {
  r.headers.emplace_back("Content-Type", kJson);
  r.body = std::move(body);
}

// Fails only when no reply arrived. A 404 or 500 comes back as a normal response, and the caller
// must check its status before trusting the body.
Result<http::Response> send(const http::Client& client, const http::Request& r) {
  auto response = client.send(r);
  if (!response) return fail("Network error: " + response.error());
  return std::move(*response);
}

// A reply body as an error text may carry it: capped, without what we sent.
std::string excerpt(const http::Request& sent, const http::Response& r) {
  return provider_http::reply_excerpt(r.body, http::request_credentials(sent));
}

// "<prefix>401 Unauthorized: <body excerpt>".
Error status_failure(const char* prefix, const http::Request& sent, const http::Response& r) {
  return fail(prefix + http::status_text(r.status) + ": " + excerpt(sent, r));
}

// Accepts any valid JSON, not only objects; a caller that reads members has to check the shape
// itself.
Result<json> decode(const http::Response& r) {
  auto parsed = json_text::parse(r.body);
  if (!parsed) return fail("Parse error: " + parsed.error());
  return std::move(*parsed);
}

// A missing member and one of another type both give "", so callers need a single emptiness test
// for required fields.
std::string text_or_empty(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Keeps "absent" apart from an empty text: a missing or non-text member becomes null, while ""
// stays "".
json text_or_null(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? *it : json(nullptr);
}

// The same answer serves a blank token and a refused one, so the caller cannot tell the two apart
// and need not.
json not_signed_in() { return json{{"authenticated", false}, {"user", nullptr}}; }


}  // namespace

Result<json> start_desktop_auth(const http::Client& client, std::string_view base, std::string_view mode) {
  if (!configured(base)) return fail(kCloudNotConfigured);
  // Anything but "signup" falls back to login: " SignUp " gives "signup", "register" gives
  // "login". Only these two literals reach the query string, so it needs no escaping.
  const std::string word = ascii_lower(trim_ascii(mode)) == "signup" ? "signup" : "login";
  auto r = request("POST", base, "/auth/desktop/session?mode=" + word);
  json_body(r, "{}");
  LU_ASSIGN_OR_RETURN(auto response, send(client, r));
  if (!provider_http::is_success(response.status)) return status_failure("Server error ", r, response);
  LU_ASSIGN_OR_RETURN(json body, decode(response));
  if (!body.is_object()) return fail("Invalid desktop auth session response.");
  std::string session_id = text_or_empty(body, "sessionId");
  std::string login_url = text_or_empty(body, "loginUrl");
  // Without the id the sign-in cannot be polled, and without the address it cannot be opened, so
  // either one missing fails the call. A missing `expiresAt` is tolerated and passed on as "".
  if (session_id.empty() || login_url.empty()) return fail("Invalid desktop auth session response.");
  return json{{"sessionId", std::move(session_id)},
              {"loginUrl", std::move(login_url)},
              {"expiresAt", text_or_empty(body, "expiresAt")}};
}

Result<json> poll_desktop_auth(const http::Client& client, std::string_view base, std::string_view session_id) {
  if (!configured(base)) return fail(kCloudNotConfigured);
  auto r = request("GET", base, "/auth/desktop/session/" + percent_encode(session_id));
  LU_ASSIGN_OR_RETURN(auto response, send(client, r));
  // Ended sign-ins carry the same four keys as a live answer, so readers need no special case for
  // them.
  auto ended = [](const char* status) {
    return json{{"status", status}, {"accessToken", nullptr}, {"refreshToken", nullptr}, {"userEmail", nullptr}};
  };
  // These two statuses must be handled before the general success check, which would turn them
  // into errors and hide that the sign-in is over.
  if (response.status == 410) return ended("expired");
  if (response.status == 404) return ended("consumed");
  if (!provider_http::is_success(response.status)) {
    return fail("Poll error " + std::to_string(response.status) + ": " + excerpt(r, response));
  }
  LU_ASSIGN_OR_RETURN(json body, decode(response));
  // A valid answer that is not an object, such as [] or null, is read as an empty one; it then
  // reports "pending" with null tokens instead of failing the poll.
  if (!body.is_object()) body = json::object();
  json status = text_or_null(body, "status");
  return json{{"status", status.is_null() ? json("pending") : status},
              {"accessToken", text_or_null(body, "accessToken")},
              {"refreshToken", text_or_null(body, "refreshToken")},
              {"userEmail", text_or_null(body, "userEmail")}};
}

Result<json> verify_auth_session(const http::Client& client, std::string_view base, std::string_view access_token) {
  if (!configured(base)) return fail(kCloudNotConfigured);
  // Decided locally: a blank token sends no request.
  if (is_blank(access_token)) return not_signed_in();
  auto r = request("GET", base, "/auth/verify");
  r.headers.emplace_back("Cookie", "accessToken=" + std::string(access_token));
  LU_ASSIGN_OR_RETURN(auto response, send(client, r));
  // A refused token is an answer, but a transport failure has already returned an error above.
  // Being offline is therefore not reported as signed out.
  if (!provider_http::is_success(response.status)) return not_signed_in();
  return decode(response);
}

Result<json> refresh_auth_token(const http::Client& client, std::string_view base, std::string_view refresh_token) {
  if (!configured(base)) return fail(kCloudNotConfigured);
  json body = json::object();
  // With a blank token the body stays {}, without a refreshToken member.
  if (!is_blank(refresh_token)) body["refreshToken"] = std::string(refresh_token);
  auto r = request("POST", base, "/auth/refresh");
  json_body(r, json_text::to_text(body));
  r.headers.emplace_back("Cookie", "refreshToken=" + std::string(refresh_token));
  LU_ASSIGN_OR_RETURN(auto response, send(client, r));
  if (!provider_http::is_success(response.status)) return status_failure("Refresh failed ", r, response);
  return decode(response);
}

RefreshedTokens find_refreshed_tokens(const json& answer) {
  // Holds pointers into `answer`, not copies. They are used only within this function, and the
  // texts returned are copies.
  std::vector<const json*> places;
  auto add = [&places](const json* j) {
    // Null pointers and non-objects are dropped here, so the search below can call find on every
    // place without checking.
    if (j && j->is_object()) places.push_back(j);
  };
  auto member = [](const json* j, const char* key) -> const json* {
    if (!j || !j->is_object()) return nullptr;
    auto it = j->find(key);
    return it == j->end() ? nullptr : &*it;
  };
  const json* data = member(&answer, "data");
  // The order of these four calls is the order of preference; moving one changes which token wins
  // when an answer repeats it.
  add(&answer);
  add(data);
  add(member(data, "tokens"));
  add(member(&answer, "tokens"));
  // Tries all spellings in one place before moving to the next. With {"access_token": " ", "data":
  // {"accessToken": "a1"}} the blank text is skipped and "a1" is found. Each value is searched on
  // its own, so the access and refresh tokens may come from different places.
  auto first = [&places](std::initializer_list<const char*> keys) -> std::optional<std::string> {
    for (const json* place : places) {
      for (const char* key : keys) {
        auto it = place->find(key);
        if (it != place->end() && it->is_string() && !is_blank(it->get_ref<const std::string&>())) {
          return it->get<std::string>();
        }
      }
    }
    return std::nullopt;
  };
  return RefreshedTokens{first({"accessToken", "access_token"}), first({"refreshToken", "refresh_token"}),
                         first({"type"})};
}

Status logout_auth_session(const http::Client& client, std::string_view base,
                           const std::optional<std::string>& access_token,
                           const std::optional<std::string>& refresh_token) {
  if (!configured(base)) return fail(kCloudNotConfigured);
  std::string cookie;
  auto part = [&cookie](const char* name, const std::optional<std::string>& token) {
    if (!token) return;
    std::string_view trimmed = trim_ascii(*token);
    if (trimmed.empty()) return;
    // The separator goes in only once something precedes it: two tokens give "accessToken=A;
    // refreshToken=B", a refresh token alone gives "refreshToken=B".
    if (!cookie.empty()) cookie += "; ";
    cookie += name;
    cookie += trimmed;
  };
  part("accessToken=", access_token);
  part("refreshToken=", refresh_token);
  auto r = request("POST", base, "/auth/logout");
  json_body(r, "{}");
  // With no usable token the request still goes out, just without a Cookie header.
  if (!cookie.empty()) r.headers.emplace_back("Cookie", std::move(cookie));
  LU_ASSIGN_OR_RETURN(auto response, send(client, r));
  // A 401 means the service no longer accepts the session, which is the state a logout wants.
  if (provider_http::is_success(response.status) || response.status == 401) return {};
  return status_failure("Logout failed ", r, response);
}

Result<long> send_telemetry_batch(const http::Client& client, std::string_view base, const std::vector<json>& events) {
  if (!configured(base)) return fail(kCloudNotConfigured);
  // The 204 stands in for a reply, so a caller can treat an empty batch like a delivered one.
  if (events.empty()) return 204L;
  auto r = request("POST", base, "/telemetry/events");
  json_body(r, json_text::to_text(json{{"events", events}}));
  LU_ASSIGN_OR_RETURN(auto response, send(client, r));
  // An error status is a successful result here; the caller must look at the number to know
  // whether the events were accepted.
  return response.status;
}

Result<json> lab_assistant_invoke(const http::Client& client, std::string_view base, std::string_view access_token,
                                  std::string_view operation, const json& body) {
  // Checked before the configuration, so a wrong name is reported as such even in a build without
  // the service.
  const auto* known = std::find(std::begin(kLabAssistantOperations), std::end(kLabAssistantOperations), operation);
  if (known == std::end(kLabAssistantOperations)) {
    std::string message = "Unknown lab-assistant operation: '" + std::string(operation) + "'. Expected one of [";
    for (std::string_view name : kLabAssistantOperations) {
      // The first name gets no comma, giving a list like ["metaprompt", "coach", …]. This compares
      // texts, so the first name must not appear again in the list.
      if (name != kLabAssistantOperations[0]) message += ", ";
      message += '"';
      message += name;
      message += '"';
    }
    return fail(message + "]");
  }
  if (!configured(base)) return fail(kCloudNotConfigured);
  // The operation is one of the fixed names, so it is safe in the path as it is.
  auto r = request("POST", base, "/gateway/lumora-registry-service/registry/lab-assistant/" + std::string(operation));
  json_body(r, json_text::to_text(body));
  r.headers.emplace_back("Cookie", "accessToken=" + std::string(access_token));
  LU_ASSIGN_OR_RETURN(auto response, send(client, r));
  auto decoded = json_text::parse(response.body);
  // The status is passed on unjudged. A body that does not parse becomes null, so an HTML error
  // page still yields a result.
  return json{{"status", response.status}, {"body", decoded ? std::move(*decoded) : json(nullptr)}};
}

}  // namespace lumora::cloud

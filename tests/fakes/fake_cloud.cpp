/*
 * Answers a desktop client's cloud requests from memory: sign-in sessions, cookie-checked tokens,
 * lab calls and telemetry. A session is opened, completed by its login page, a control or a
 * scripted poll, and then polled for its tokens, which later requests present as cookies. answer()
 * serves these routes, while control() changes or reports the state behind them. Both cut a fixed
 * prefix off the path without checking it, so they must be given paths that owns() or
 * owns_control() accepted. One mutex guards the state, and the private helpers expect it to be
 * held.
 */
#include "fake_cloud.h"

#include <random>

namespace lumora::fakes {
namespace {

constexpr const char* kLoginPath = "/cloud/login";
// Matched after kCloudPrefix has been cut off, unlike kLoginPath, which is compared with the full
// path.
constexpr const char* kLabPrefix = "/gateway/lumora-registry-service/registry/lab-assistant/";

DefaultReply reply(int status, const json& body) { return DefaultReply{status, "application/json", body.dump()}; }

json default_user() {
  return json{{"id", "user-ada"},
              {"companyID", "company-7"},
              {"firstName", "Ada"},
              {"lastName", "Lovelace"},
              {"email", "ada@example.test"}};
}

// Walks the pairs between '&' signs and returns the first match, without percent-decoding. For
// "a=1&session=x" the second pair starts at 4 and yields "x". A missing name and an empty value
// both give "".
std::string query_value(const std::string& query, const std::string& name) {
  std::size_t at = 0;
  while (at <= query.size()) {
    std::size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(at, end - at);
    if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
    at = end + 1;
  }
  return {};
}

// Gives 16 hex digits; the buffer's 17th byte holds the terminator. The generator is shared by all
// callers, so it has its own lock, which may be taken while mu_ is held.
std::string random_part() {
  static std::mutex mu;
  static std::mt19937_64 gen{std::random_device{}()};
  std::lock_guard lock(mu);
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
  return buf;
}

}  // namespace

// Splits at ';' and strips leading spaces, so "a=1; b=2" finds b. Unlike query_value, it tells an
// empty value from an absent cookie.
std::optional<std::string> cookie_value(const std::string& header, const std::string& name) {
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(at, end - at);
    while (!part.empty() && part.front() == ' ') part.erase(0, 1);
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    at = end + 1;
  }
  return std::nullopt;
}

bool FakeCloud::owns(const std::string& path) {
  // The added slash keeps out paths that merely begin with the same letters as the prefix.
  return path.rfind(std::string(kCloudPrefix) + "/", 0) == 0 || path == kLoginPath;
}

bool FakeCloud::owns_control(const std::string& path) { return path.rfind("/__control/cloud/", 0) == 0; }

// counter_ is left running, so numbers in ids and tokens do not start over after a reset.
void FakeCloud::reset() {
  std::lock_guard lock(mu_);
  sessions_.clear();
  plan_.clear();
  user_ = default_user();
  verify_shape_ = "top";
  access_tokens_.clear();
  refresh_tokens_.clear();
  lab_.clear();
  batches_ = json::array();
  erases_ = json::array();
  lab_calls_ = json::array();
}

void FakeCloud::plan(std::vector<std::string> polls) {
  std::lock_guard lock(mu_);
  plan_ = std::move(polls);
}

void FakeCloud::complete(const std::string& session_id) {
  std::lock_guard lock(mu_);
  // Goes from newest to oldest. An empty id stops at the newest session even if that one is no
  // longer pending, in which case nothing changes; an unknown id is ignored.
  for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) {
    if (session_id.empty() || it->id == session_id) {
      complete_locked(*it);
      return;
    }
  }
}

void FakeCloud::set_user(json user) {
  std::lock_guard lock(mu_);
  user_ = std::move(user);
}

void FakeCloud::revoke_access_tokens() {
  std::lock_guard lock(mu_);
  // Tokens are marked invalid rather than erased, so logout still recognises them.
  for (auto& [token, valid] : access_tokens_) valid = false;
}

void FakeCloud::revoke_refresh_tokens() {
  std::lock_guard lock(mu_);
  for (auto& [token, valid] : refresh_tokens_) valid = false;
}

// Needs mu_ held. Does nothing unless the session is pending, so a repeated login visit keeps the
// first tokens. Both tokens share one counter value, such as at-5-… and rt-5-….
void FakeCloud::complete_locked(Session& s) {
  if (s.state != "pending") return;
  s.state = "completed";
  s.access_token = "at-" + std::to_string(++counter_) + "-" + random_part();
  s.refresh_token = "rt-" + std::to_string(counter_) + "-" + random_part();
  access_tokens_[s.access_token] = true;
  refresh_tokens_[s.refresh_token] = true;
}

bool FakeCloud::valid_access(const RecordedRequest& request) const {
  auto token = cookie_value(request.header("cookie"), "accessToken");
  if (!token) return false;
  auto it = access_tokens_.find(*token);
  return it != access_tokens_.end() && it->second;
}

DefaultReply FakeCloud::poll(const std::string& id) {
  Session* s = nullptr;
  for (auto& one : sessions_) {
    if (one.id == id) s = &one;
  }
  if (!s) return reply(404, {{"error", "unknown session"}});
  std::string outcome = s->state == "consumed" ? "consumed" : s->state;
  // A plan overrides the real state until the session is consumed. With {"pending", "completed"},
  // poll 0 reads the first entry and poll 1 the second; the index is then capped at the last.
  if (!s->plan.empty() && s->state != "consumed") {
    outcome = s->plan[std::min(s->polls, s->plan.size() - 1)];
  }
  ++s->polls;
  if (outcome == "pending") return reply(200, {{"status", "pending"}});
  if (outcome == "expired") return reply(410, {{"error", "session expired"}});
  if (outcome == "consumed") return reply(404, {{"error", "session already used"}});
  if (outcome == "error") return DefaultReply{500, "text/plain", "internal failure"};
  // Reports completion without tokens and leaves the state alone. An outcome not matched up to
  // here is treated as completed.
  if (outcome == "no-token") return reply(200, {{"status", "completed"}});
  // completed
  if (s->state == "pending") complete_locked(*s);
  s->state = "consumed";
  return reply(200, {{"status", "completed"},
                     {"accessToken", s->access_token},
                     {"refreshToken", s->refresh_token},
                     {"userEmail", user_.value("email", "")}});
}

DefaultReply FakeCloud::answer(const RecordedRequest& r, const std::string& origin) {
  // Held for the whole request, so nothing called below may lock mu_ again: std::mutex is not
  // recursive.
  std::lock_guard lock(mu_);
  if (user_.is_null()) user_ = default_user();
  if (r.path == kLoginPath) {
    const std::string id = query_value(r.query, "session");
    // An unknown session id completes nothing but still gets the page.
    for (auto& s : sessions_) {
      if (s.id == id) complete_locked(s);
    }
    return DefaultReply{200, "text/html", "<!doctype html><title>Signed in</title><p>You can close this window.</p>"};
  }
  const std::string path = r.path.substr(std::string(kCloudPrefix).size());
  const json body = r.body_json();

  if (r.method == "POST" && path == "/auth/desktop/session") {
    Session s;
    s.id = "sess-" + std::to_string(++counter_) + "-" + random_part();
    s.mode = query_value(r.query, "mode");
    // The session keeps its own copy, so a later plan() affects just the sessions opened after it.
    s.plan = plan_;
    sessions_.push_back(s);
    return reply(200, {{"sessionId", s.id},
                       {"loginUrl", origin + kLoginPath + "?session=" + s.id},
                       {"expiresAt", "2099-01-01T00:00:00.000Z"}});
  }
  const std::string poll_prefix = "/auth/desktop/session/";
  if (r.method == "GET" && path.rfind(poll_prefix, 0) == 0) return poll(path.substr(poll_prefix.size()));

  if (r.method == "GET" && path == "/auth/verify") {
    if (!valid_access(r)) return reply(401, {{"authenticated", false}, {"message", "Unauthorized"}});
    json answer = {{"authenticated", true}, {"user", user_}};
    return reply(200, verify_shape_ == "data" ? json{{"data", answer}} : answer);
  }
  if (r.method == "POST" && path == "/auth/refresh") {
    auto token = cookie_value(r.header("cookie"), "refreshToken");
    // A missing cookie and an unknown token both end up as end(), and so as a 401.
    auto it = token ? refresh_tokens_.find(*token) : refresh_tokens_.end();
    if (it == refresh_tokens_.end() || !it->second) return reply(401, {{"message", "Invalid refresh token"}});
    std::string access = "at-" + std::to_string(++counter_) + "-" + random_part();
    access_tokens_[access] = true;
    // The refresh token is handed back unchanged, and access tokens issued earlier stay valid.
    return reply(200, {{"data", {{"tokens", {{"access_token", access}, {"refresh_token", *token}}}}}});
  }
  if (r.method == "POST" && path == "/auth/logout") {
    bool known = false;
    const std::string cookie = r.header("cookie");
    // Either cookie is enough for a 200, and a token that was already revoked still counts as
    // known.
    if (auto a = cookie_value(cookie, "accessToken"); a && access_tokens_.count(*a)) {
      access_tokens_[*a] = false;
      known = true;
    }
    if (auto t = cookie_value(cookie, "refreshToken"); t && refresh_tokens_.count(*t)) {
      refresh_tokens_[*t] = false;
      known = true;
    }
    return known ? reply(200, json::object()) : reply(401, {{"message", "Not signed in"}});
  }
  if (r.method == "POST" && path.rfind(kLabPrefix, 0) == 0) {
    const std::string op = path.substr(std::string(kLabPrefix).size());
    const bool signed_in = valid_access(r);
    // Logged before the sign-in check, so refused calls show up in state() too.
    lab_calls_.push_back({{"operation", op}, {"body", body}, {"authorized", signed_in}});
    if (!signed_in) return reply(401, {{"message", "Session expired"}, {"code", "unauthenticated"}});
    auto scripted = lab_.find(op);
    if (scripted != lab_.end() && !scripted->second.empty()) {
      // Copied because the erase below destroys the original. With times = 2 the first call lowers
      // it to 1 and the second to 0, which removes the entry; zero or a negative value repeats
      // without end.
      LabReply next = scripted->second.front();
      if (next.times > 0 && --scripted->second.front().times == 0) scripted->second.erase(scripted->second.begin());
      return DefaultReply{next.status, "application/json", next.body};
    }
    return reply(200, {{"result", {{"operation", op}, {"text", "Lab result for " + op}}}});
  }
  if (r.method == "POST" && path == "/telemetry/events") {
    if (!body.is_object() || !body.contains("events") || !body["events"].is_array()) {
      return reply(400, {{"message", "events must be a list"}});
    }
    // Appends the list as one element, which keeps batch boundaries; state() flattens them into
    // "events".
    batches_.push_back(body["events"]);
    return reply(200, {{"accepted", body["events"].size()}});
  }
  if (r.method == "POST" && path == "/telemetry/erase") {
    if (!body.is_object() || !body.contains("installId") || !body["installId"].is_string()) {
      return reply(400, {{"message", "installId is required"}});
    }
    erases_.push_back(body["installId"]);
    return reply(200, {{"erased", true}});
  }
  return reply(404, {{"message", "no such cloud route"}});
}

// Takes no lock up front, because plan(), complete(), state() and the other methods it calls lock
// mu_ themselves. Branches that touch fields directly lock on their own.
DefaultReply FakeCloud::control(const RecordedRequest& r) {
  const std::string what = r.path.substr(std::string("/__control/cloud/").size());
  const json body = r.body_json();
  if (what == "state" && r.method == "GET") return reply(200, state());
  if (r.method != "POST") return reply(404, {{"error", "unknown control"}});
  if (what == "plan") {
    // Entries that are not strings are skipped, and a body without a polls list clears the plan.
    std::vector<std::string> polls;
    if (body.is_object() && body.contains("polls") && body["polls"].is_array()) {
      for (const auto& p : body["polls"]) {
        if (p.is_string()) polls.push_back(p.get<std::string>());
      }
    }
    plan(std::move(polls));
  } else if (what == "complete") {
    complete(body.is_object() ? body.value("sessionId", std::string()) : std::string());
  } else if (what == "user") {
    if (!body.is_object()) return reply(400, {{"error", "expected an object"}});
    set_user(body);
  } else if (what == "verifyShape") {
    std::lock_guard lock(mu_);
    verify_shape_ = body.is_object() ? body.value("shape", std::string("top")) : "top";
  } else if (what == "revoke") {
    revoke_access_tokens();
    if (body.is_object() && body.value("refreshTokens", false)) revoke_refresh_tokens();
  } else if (what == "lab") {
    if (!body.is_object() || !body.contains("operation")) return reply(400, {{"error", "expected an operation"}});
    LabReply next;
    next.status = body.value("status", 200);
    // A string is sent as it stands, which lets a test script a reply that is not valid JSON;
    // other values are serialised.
    if (body.contains("body")) next.body = body["body"].is_string() ? body["body"].get<std::string>() : body["body"].dump();
    // Defaults to a single use here, whereas a bare LabReply has -1 and repeats.
    next.times = body.value("times", 1);
    std::lock_guard lock(mu_);
    // Replies for one operation queue up and are served in the order they were added.
    lab_[body["operation"].get<std::string>()].push_back(next);
  } else {
    return reply(404, {{"error", "unknown control"}});
  }
  return reply(200, {{"ok", true}});
}

json FakeCloud::state() const {
  std::lock_guard lock(mu_);
  json events = json::array();
  for (const auto& batch : batches_) {
    for (const auto& e : batch) events.push_back(e);
  }
  json sessions = json::array();
  for (const auto& s : sessions_) {
    // Tokens are left out of the session report.
    sessions.push_back({{"id", s.id}, {"mode", s.mode}, {"state", s.state}, {"polls", s.polls}});
  }
  return json{{"batches", batches_}, {"events", events}, {"erases", erases_}, {"sessions", sessions},
              {"labCalls", lab_calls_}};
}

}  // namespace lumora::fakes

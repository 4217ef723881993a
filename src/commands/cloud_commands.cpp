/*
 * Connects the page's cloud commands to the HTTP calls in cloud_client and to the session kept in
 * the database. A decoder turns the page's arguments into typed values, and a handler then runs
 * with the shared AppState. The session handlers take the database lock only around reads and
 * writes and release it before waiting for the service. Because of that gap, refresh_session hands
 * the revision it started from to the store when it writes.
 */
#include "commands/cloud_commands.h"

#include "base/text.h"
#include "cloud/cloud_client.h"
#include "cloud/install_id.h"
#include "db/cloud_session.h"
#include "http/url_parts.h"

namespace lumora::commands {
namespace {

// Decodes the one required text argument `key`.
auto text_arg(const char* key) {
  // Captures the pointer, not the text, so `key` must outlive the command; the callers pass string
  // literals.
  return [key](const Args& args) { return args.str(key); };
}

// The three values are positional in CloudTokens: access, refresh, type.
Result<db::CloudTokens> decode_tokens(const Args& args) {
  LU_ASSIGN_OR_RETURN(auto access, args.opt_str("accessToken"));
  LU_ASSIGN_OR_RETURN(auto refresh, args.opt_str("refreshToken"));
  LU_ASSIGN_OR_RETURN(auto type, args.opt_str("type"));
  return db::CloudTokens{std::move(access), std::move(refresh), std::move(type)};
}

struct LabArgs {
  std::string access_token;
  std::string operation;
  json body;
};

Result<LabArgs> decode_lab(const Args& args) {
  LU_ASSIGN_OR_RETURN(auto token, args.str("accessToken"));
  LU_ASSIGN_OR_RETURN(auto operation, args.str("operation"));
  // Taken as whatever JSON the page sent; its shape is not checked here, and it is forwarded as it
  // is.
  LU_ASSIGN_OR_RETURN(auto body, args.any("body"));
  return LabArgs{std::move(token), std::move(operation), std::move(body)};
}

Result<std::vector<json>> decode_events(const Args& args) { return args.list("events"); }

// A view of the text in the settings, not a copy, so it must not outlive `s`.
std::string_view base(const AppState& s) { return s.settings.cloudApiBase; }

constexpr const char* kNotSignedIn = "Not signed in.";

// The guard ends with this function, so the caller gets a snapshot and holds no lock. By the time
// it is used, another command may have changed the session.
Result<std::optional<db::StoredCloudSession>> stored_session(AppState& s) {
  LU_ASSIGN_OR_RETURN(auto guard, s.db.lock());
  return db::read_cloud_session(guard, s.data_dir);
}

// What the page may know of the session: the access token, never the refresh token.
json session_view(const std::optional<db::StoredCloudSession>& stored) {
  // Two levels can be empty: there may be no session, or a session without an access token. The
  // second case answers a null accessToken with hasSession true.
  const auto* access = stored ? &stored->tokens.access_token : nullptr;
  return json{{"accessToken", access && *access ? json(**access) : json(nullptr)},
              {"hasSession", stored.has_value()}};
}

// A completed sign-in hands its tokens to the native store; the refresh
// token never reaches the page.
Result<json> keep_signed_in(AppState& s, json polled) {
  const json& access = polled["accessToken"];
  // Any other status, such as "pending" or "expired", leaves the stored session untouched and goes
  // on to the page.
  if (polled["status"] == "completed" && access.is_string()) {
    const json& refresh = polled["refreshToken"];
    // The poll result has no type member, so the type is set to "native" here. A missing refresh
    // token is stored as absent rather than as an empty text.
    db::CloudTokens tokens{access.get<std::string>(),
                           refresh.is_string() ? std::optional(refresh.get<std::string>()) : std::nullopt,
                           "native"};
    LU_ASSIGN_OR_RETURN(auto guard, s.db.lock());
    if (auto kept = db::write_cloud_session(guard, s.data_dir, tokens); !kept) {
      return fail("Could not store the session: " + kept.error());
    }
  }
  // Done for every status, and only after the tokens were copied: `refresh` above refers to this
  // same element, so clearing it earlier would lose the token.
  polled["refreshToken"] = nullptr;
  return polled;
}

// Renews the stored session with its refresh token and keeps what the
// service answers, unless the session was replaced or ended meanwhile.
Result<json> refresh_session(AppState& s) {
  // Checked first, so a build without the service reports that rather than "Not signed in.".
  if (is_blank(base(s))) return fail(cloud::kCloudNotConfigured);
  LU_ASSIGN_OR_RETURN(auto stored, stored_session(s));
  if (!stored) return fail(kNotSignedIn);
  // No lock is held during this request, so other commands can use the database while it waits. An
  // absent refresh token is passed as an empty text.
  LU_ASSIGN_OR_RETURN(json answer,
                      cloud::refresh_auth_token(*s.http, base(s), stored->tokens.refresh_token.value_or("")));
  const auto found = cloud::find_refreshed_tokens(answer);
  // Starts from the stored tokens, so whatever the answer leaves out is kept. Stored a1, r1 and
  // type "t" with an answer of only {"accessToken": "a2"} give a2, r1 and "native".
  db::CloudTokens next = stored->tokens;
  if (found.access_token) {
    next.access_token = found.access_token;
    // A new access token does not inherit the old token's type; without one in the answer it
    // becomes "native".
    next.type = found.type.value_or("native");
  } else if (found.type) {
    // A type on its own applies to the access token already stored.
    next.type = found.type;
  }
  if (found.refresh_token) next.refresh_token = found.refresh_token;
  LU_ASSIGN_OR_RETURN(auto guard, s.db.lock());
  // An answer with none of the three values writes nothing, and the session stays as it was.
  if (found.access_token || found.refresh_token || found.type) {
    // The revision dates from before the request, which is how a session changed during the wait
    // can be noticed.
    LU_TRY(db::replace_cloud_session_at(guard, s.data_dir, next, stored->revision));
  }
  // Read again under the same lock, so the page gets what is really stored now, not what this call
  // meant to store.
  LU_ASSIGN_OR_RETURN(auto now, db::read_cloud_session(guard, s.data_dir));
  return session_view(now);
}

// Ends the session here first, whatever the service then says.
Result<json> logout_session(AppState& s) {
  std::optional<db::StoredCloudSession> stored;
  {
    // Reading and clearing share one lock, so no other holder of it can store a session in
    // between. The block then releases the lock before the request goes out.
    LU_ASSIGN_OR_RETURN(auto guard, s.db.lock());
    auto read = db::read_cloud_session(guard, s.data_dir);
    if (read) stored = std::move(*read);  // an unreadable session is dropped all the same
    // If clearing fails, the command stops here and the service is not contacted.
    LU_TRY(db::clear_cloud_session(guard));
  }
  // Both stay empty when there was no readable session; the service is still called, then without
  // a cookie.
  std::optional<std::string> access, refresh;
  if (stored) {
    access = stored->tokens.access_token;
    refresh = stored->tokens.refresh_token;
  }
  // An error from here arrives after the local session is gone, so it does not mean the user is
  // still signed in.
  LU_TRY(cloud::logout_auth_session(*s.http, base(s), access, refresh));
  return json(nullptr);
}

// Tokens an older front end kept in its own storage, handed over once. A
// session already stored here is newer and stays.
Result<json> import_session(AppState& s, db::CloudTokens tokens) {
  // Held from the check to the write, so a sign-in that completes meanwhile cannot be overwritten
  // by the older tokens.
  LU_ASSIGN_OR_RETURN(auto guard, s.db.lock());
  auto current = db::read_cloud_session(guard, s.data_dir);
  // Only a session that was read successfully blocks the import; if the read fails, the imported
  // tokens are written.
  if (current && *current) return json(nullptr);
  if (!tokens.type) tokens.type = "native";
  LU_TRY(db::write_cloud_session(guard, s.data_dir, tokens));
  return json(nullptr);
}

Result<json> open_in_browser(AppState& s, std::string url) {
  // Only web addresses reach the system's handler: a sign-in address from a
  // misbehaving service must not open files or other programs.
  if (!http::parse_url_parts(url)) return fail("Failed to open browser: only http and https addresses are opened");
  // The opener may be absent from the state, so it is tested before use.
  if (!s.opener) return fail("Failed to open browser: no browser is available");
  Status opened = s.opener->open_url(url);
  if (!opened) return fail("Failed to open browser: " + opened.error());
  return json(nullptr);
}

}  // namespace

// Each entry joins a name, a kind, a decoder and a handler, and the handler's second parameter
// must match what the decoder yields. The Sync entries touch only the database or the data
// directory; a handler that waits for the network belongs with the Async ones.
std::vector<Command> cloud_commands() {
  std::vector<Command> out;
  out.push_back(make_command("start_desktop_auth", CommandKind::Async, text_arg("mode"),
                             [](AppState& s, std::string mode) -> Result<json> {
                               return cloud::start_desktop_auth(*s.http, base(s), mode);
                             }));
  out.push_back(make_command("poll_desktop_auth", CommandKind::Async, text_arg("sessionId"),
                             [](AppState& s, std::string id) -> Result<json> {
                               LU_ASSIGN_OR_RETURN(json polled, cloud::poll_desktop_auth(*s.http, base(s), id));
                               // The raw poll result still holds the refresh token, so it must
                               // pass through keep_signed_in before it is answered.
                               return keep_signed_in(s, std::move(polled));
                             }));
  out.push_back(make_command("open_auth_in_browser", CommandKind::Async, text_arg("url"), open_in_browser));
  // Checks the token the page passes in, not the stored one, and changes nothing in the store.
  out.push_back(make_command("verify_auth_session", CommandKind::Async, text_arg("accessToken"),
                             [](AppState& s, std::string token) -> Result<json> {
                               return cloud::verify_auth_session(*s.http, base(s), token);
                             }));
  out.push_back(make_command("refresh_auth_token", CommandKind::Async, no_args,
                             [](AppState& s, NoArgs) { return refresh_session(s); }));
  out.push_back(make_command("logout_auth_session", CommandKind::Async, no_args,
                             [](AppState& s, NoArgs) { return logout_session(s); }));
  out.push_back(make_command("auth_session_load", CommandKind::Sync, no_args,
                             [](AppState& s, NoArgs) -> Result<json> {
                               LU_ASSIGN_OR_RETURN(auto stored, stored_session(s));
                               return session_view(stored);
                             }));
  out.push_back(make_command("auth_session_import", CommandKind::Sync, decode_tokens, import_session));
  out.push_back(make_command("telemetry_install_id", CommandKind::Sync, no_args,
                             [](AppState& s, NoArgs) -> Result<json> {
                               LU_ASSIGN_OR_RETURN(std::string id, cloud::install_id(s.data_dir));
                               return json(std::move(id));
                             }));
  out.push_back(make_command("telemetry_send_batch", CommandKind::Async, decode_events,
                             [](AppState& s, std::vector<json> events) -> Result<json> {
                               LU_ASSIGN_OR_RETURN(long status, cloud::send_telemetry_batch(*s.http, base(s), events));
                               // The page receives the bare status number, also for a refused
                               // batch.
                               return json(status);
                             }));
  out.push_back(make_command("lab_assistant_invoke", CommandKind::Async, decode_lab,
                             [](AppState& s, LabArgs in) -> Result<json> {
                               return cloud::lab_assistant_invoke(*s.http, base(s), in.access_token, in.operation,
                                                                  in.body);
                             }));
  return out;
}

}  // namespace lumora::commands

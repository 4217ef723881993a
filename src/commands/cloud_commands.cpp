#include "commands/cloud_commands.h"

#include "cloud/cloud_client.h"
#include "cloud/install_id.h"
#include "http/url_parts.h"

namespace lumora::commands {
namespace {

// Decodes the one required text argument `key`.
auto text_arg(const char* key) {
  return [key](const Args& args) { return args.str(key); };
}

struct LogoutArgs {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
};

Result<LogoutArgs> decode_logout(const Args& args) {
  LU_ASSIGN_OR_RETURN(auto access, args.opt_str("accessToken"));
  LU_ASSIGN_OR_RETURN(auto refresh, args.opt_str("refreshToken"));
  return LogoutArgs{std::move(access), std::move(refresh)};
}

struct LabArgs {
  std::string access_token;
  std::string operation;
  json body;
};

Result<LabArgs> decode_lab(const Args& args) {
  LU_ASSIGN_OR_RETURN(auto token, args.str("accessToken"));
  LU_ASSIGN_OR_RETURN(auto operation, args.str("operation"));
  LU_ASSIGN_OR_RETURN(auto body, args.any("body"));
  return LabArgs{std::move(token), std::move(operation), std::move(body)};
}

Result<std::vector<json>> decode_events(const Args& args) { return args.list("events"); }

std::string_view base(const AppState& s) { return s.settings.cloudApiBase; }

Result<json> open_in_browser(AppState& s, std::string url) {
  // Only web addresses reach the system's handler: a sign-in address from a
  // misbehaving service must not open files or other programs.
  if (!http::parse_url_parts(url)) return fail("Failed to open browser: only http and https addresses are opened");
  if (!s.open_in_browser) return fail("Failed to open browser: no browser is available");
  Status opened = s.open_in_browser(url);
  if (!opened) return fail("Failed to open browser: " + opened.error());
  return json(nullptr);
}

}  // namespace

std::vector<Command> cloud_commands() {
  std::vector<Command> out;
  out.push_back(make_command("start_desktop_auth", CommandKind::Async, text_arg("mode"),
                             [](AppState& s, std::string mode) -> Result<json> {
                               return cloud::start_desktop_auth(*s.http, base(s), mode);
                             }));
  out.push_back(make_command("poll_desktop_auth", CommandKind::Async, text_arg("sessionId"),
                             [](AppState& s, std::string id) -> Result<json> {
                               return cloud::poll_desktop_auth(*s.http, base(s), id);
                             }));
  out.push_back(make_command("open_auth_in_browser", CommandKind::Async, text_arg("url"), open_in_browser));
  out.push_back(make_command("verify_auth_session", CommandKind::Async, text_arg("accessToken"),
                             [](AppState& s, std::string token) -> Result<json> {
                               return cloud::verify_auth_session(*s.http, base(s), token);
                             }));
  out.push_back(make_command("refresh_auth_token", CommandKind::Async, text_arg("refreshToken"),
                             [](AppState& s, std::string token) -> Result<json> {
                               return cloud::refresh_auth_token(*s.http, base(s), token);
                             }));
  out.push_back(make_command("logout_auth_session", CommandKind::Async, decode_logout,
                             [](AppState& s, LogoutArgs in) -> Result<json> {
                               LU_TRY(cloud::logout_auth_session(*s.http, base(s), in.access_token, in.refresh_token));
                               return json(nullptr);
                             }));
  out.push_back(make_command("telemetry_install_id", CommandKind::Sync, no_args,
                             [](AppState& s, NoArgs) -> Result<json> {
                               LU_ASSIGN_OR_RETURN(std::string id, cloud::install_id(s.data_dir));
                               return json(std::move(id));
                             }));
  out.push_back(make_command("telemetry_send_batch", CommandKind::Async, decode_events,
                             [](AppState& s, std::vector<json> events) -> Result<json> {
                               LU_ASSIGN_OR_RETURN(long status, cloud::send_telemetry_batch(*s.http, base(s), events));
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

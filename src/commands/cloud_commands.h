#pragma once
// The cloud service's commands, all asynchronous: start_desktop_auth,
// poll_desktop_auth, open_auth_in_browser, verify_auth_session,
// refresh_auth_token, logout_auth_session, lab_assistant_invoke and
// telemetry_send_batch; and the synchronous telemetry_install_id,
// auth_session_load and auth_session_import.
//
// The user's session lives here, not in the page: a completed poll stores
// both tokens (encrypted) and answers the access token only; refresh and
// logout use the stored tokens; auth_session_load tells the page its access
// token and whether a session exists ({accessToken, hasSession}, also the
// answer of a refresh); auth_session_import takes over tokens an older
// front end kept in its own storage, unless a session is already stored.

#include <vector>

#include "app/dispatcher.h"

namespace lumora::commands {

std::vector<Command> cloud_commands();

}  // namespace lumora::commands

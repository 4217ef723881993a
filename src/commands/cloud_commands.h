#pragma once
// The cloud service's commands, all asynchronous: start_desktop_auth,
// poll_desktop_auth, open_auth_in_browser, verify_auth_session,
// refresh_auth_token, logout_auth_session and telemetry_send_batch; and the
// synchronous telemetry_install_id.

#include <vector>

#include "app/dispatcher.h"

namespace lumora::commands {

std::vector<Command> cloud_commands();

}  // namespace lumora::commands

#pragma once
// The gateway's asynchronous commands: provider_list_models and
// chat_completion_invoke.

#include <vector>

#include "app/dispatcher.h"

namespace lumora::provider_http {

std::vector<Command> gateway_commands();

}  // namespace lumora::provider_http

#pragma once
// The gateway's asynchronous commands: provider_list_models and
// chat_completion_invoke.

#include <vector>

#include "app/dispatcher.h"

namespace lumora::commands {

std::vector<Command> gateway_commands();

}  // namespace lumora::commands

#pragma once
// The gateway's commands: provider_list_models and chat_completion_invoke
// (asynchronous), and chat_completion_cancel, which stops an invocation
// started with a task id.

#include <vector>

#include "app/dispatcher.h"

namespace lumora::commands {

std::vector<Command> gateway_commands();

}  // namespace lumora::commands

/*
 * Hands out the commands that read, write and locate local files.
 */
#pragma once

#include <vector>

#include "app/dispatcher.h"

namespace lumora::commands {

std::vector<Command> file_commands();

}  // namespace lumora::commands

/*
 * Declares the commands that give the front end its build settings.
 */
#pragma once

#include <vector>

#include "app/dispatcher.h"

namespace lumora::commands {

std::vector<Command> app_commands();

}  // namespace lumora::commands

/*
 * Declares the function that returns the provider commands as a list.
 */
#pragma once

#include <vector>

#include "app/dispatcher.h"

namespace lumora::commands {

std::vector<Command> provider_commands();

}  // namespace lumora::commands

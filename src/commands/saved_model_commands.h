/*
 * Declares the function that returns the saved model commands as a list.
 */
#pragma once

#include <vector>

#include "app/dispatcher.h"

namespace lumora::commands {

std::vector<Command> saved_model_commands();

}  // namespace lumora::commands

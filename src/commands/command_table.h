#pragma once

#include <vector>

#include "app/dispatcher.h"

namespace lumora {

// Every command the bridge answers.
std::vector<Command> command_table();

}  // namespace lumora

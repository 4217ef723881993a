#pragma once
// download_url_to_downloads, asynchronous.

#include <vector>

#include "app/dispatcher.h"

namespace lumora::commands {

std::vector<Command> download_commands();

}  // namespace lumora::commands

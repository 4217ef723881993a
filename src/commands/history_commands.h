#pragma once

#include <vector>

#include "app/dispatcher.h"

namespace lumora::commands {

// history_record, history_list, history_get, history_delete, history_clear.
std::vector<Command> history_commands();

// The folder of a run's media below the downloads folder.
std::string history_media_folder(std::string_view run_id);

}  // namespace lumora::commands

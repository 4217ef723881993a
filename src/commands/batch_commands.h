#pragma once

#include <vector>

#include "app/dispatcher.h"

namespace lumora::commands {

// batch_run_start, batch_jobs_list, batch_run_cancel.
std::vector<Command> batch_commands();

}  // namespace lumora::commands

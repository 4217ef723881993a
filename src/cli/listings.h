#pragma once
// The listing commands: scenarios, History, providers and saved models.

#include "cli/cli_options.h"

namespace lumora::cli {

// Prints to standard output; the exit status.
int list_command(const Options& options);

}  // namespace lumora::cli

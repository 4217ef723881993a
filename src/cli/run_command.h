#pragma once
// `lumora run`: a run file or a saved scenario, from its cells to the
// summary, the report files and the exit status.

#include "cli/cli_options.h"

namespace lumora::cli {

// The exit status (cli_options.h).
int run_command(const Options& options);

}  // namespace lumora::cli

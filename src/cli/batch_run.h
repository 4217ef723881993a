#pragma once
// `lumora run` with `batch: true`, and `lumora batch status`: a run's calls
// handed to the providers' batch services through the app's batch service,
// waited for (or left to the app with --detach), then reported like a live
// run from its History record.

#include <vector>

#include "cli/run_prepare.h"

namespace lumora::cli {

// The exit status.
int run_as_batch(Core& core, const Options& o, const Prepared& p, const runs::RunSetup& setup,
                 std::vector<runs::CellResult> cells);

// Polls every unfinished job once and lists the jobs (of one run when
// `o.history_id` names it).
int batch_status_command(const Options& o);

}  // namespace lumora::cli

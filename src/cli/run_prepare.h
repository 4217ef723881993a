#pragma once
// What `lumora run` does before and after its cells run, whichever way they
// run (live or as batches): the run file or scenario made into a setup, the
// studio state History keeps, the reports and the exit status.

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_core.h"
#include "runs/run_engine.h"

namespace lumora::cli {

struct Prepared {
  runs::RunFile file;
  runs::Values values;
  json studio_state;  // the scenario's as saved; null for a run file until made
  std::optional<std::string> scenario_id;
  std::string source;  // the run file's name, or the scenario's
};

// The run file or scenario the options name; refusals name their place.
Result<Prepared> prepare(Core& core, const Options& o);

// Every model (and judge) resolved to an account the run can call.
Result<runs::RunSetup> build_setup(Core& core, const Prepared& p);

// The studio state a run file's run is recorded with, so the app opens it.
json studio_state_of(const runs::RunFile& f, const runs::RunSetup& setup);

// --output and --junit.
Status write_reports(const Options& o, const Prepared& p, const std::vector<runs::CellResult>& cells,
                     const std::string& session_id, double seconds);

// kExitPassed, kExitRuleFailed, kExitCallsFailed, or kExitInterrupted.
int exit_status(const std::vector<runs::CellResult>& cells, bool interrupted);

// Ctrl+C (and SIGTERM): the first sets the count the runner watches, a
// second leaves at once with kExitInterrupted.
void catch_interrupts();
int interrupts();

}  // namespace lumora::cli

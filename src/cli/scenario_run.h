#pragma once
// A saved scenario as a run: its prompt variants, selected models, values,
// parameters with their rules, and its test cases (inline, or the file the
// app kept below the downloads folder) with the input choice and repeats.

#include <string>

#include "cli/cli_core.h"
#include "runs/run_file.h"

namespace lumora::cli {

struct ScenarioRun {
  std::string scenario_id;
  runs::RunFile file;  // models as "providerId::modelId"
  runs::Values values;
  json studio_state;  // as saved, for History
};

// By name: exactly, else ignoring case when that names one scenario.
Result<ScenarioRun> load_scenario(Core& core, const std::string& name);

}  // namespace lumora::cli

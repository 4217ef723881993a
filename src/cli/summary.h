#pragma once
// The table `lumora run` prints on standard output: one line per prompt ×
// model with its pass rate, latency, tokens and cost, and a total line.

#include <string>
#include <vector>

#include "runs/cell_result.h"

namespace lumora::cli {

std::string summary_table(const std::vector<runs::CellResult>& cells);

}  // namespace lumora::cli

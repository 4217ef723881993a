#pragma once
// A run as a JUnit XML report: one <testcase> per cell (classname the
// prompt variant, name the model with the row and sample when there are
// any), each failed rule a <failure>, a failed call an <error>, a cell the
// run ended before it answered <skipped>.

#include <string>
#include <vector>

#include "runs/cell_result.h"

namespace lumora::runs {

std::string junit_xml(const std::string& suite_name, const std::vector<CellResult>& results,
                      double elapsed_seconds);

}  // namespace lumora::runs

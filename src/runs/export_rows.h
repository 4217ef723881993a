#pragma once
// A run's results in the studio's export formats: the same rows and
// columns (session_id … cost_usd, evaluator_verdicts, the row members and
// one var_<name> per value when the results carry rows), with every export
// option on.

#include <string>
#include <string_view>
#include <vector>

#include "base/json_text.h"
#include "base/result.h"
#include "runs/cell_result.h"

namespace lumora::runs {

struct ExportInput {
  std::string session_id;
  std::string scenario_name;
  std::string exported_at_iso;  // "2027-01-03T12:00:00.000Z"
  json model_parameters;        // as the run sent them, rules included
  const std::vector<CellResult>* results = nullptr;
};

enum class ExportFormat { Json, Csv, Xlsx };

// By the path's extension (.json, .csv, .xlsx, any case); otherwise
// "Output file must end in .json, .csv or .xlsx: PATH".
Result<ExportFormat> export_format_of(std::string_view path);

// The rows in order, each an object whose members keep the export's order.
nlohmann::ordered_json run_rows(const ExportInput& in);

// The whole file: JSON (exportVersion "1.0", options, runs), CSV (with the
// byte-order mark; verdicts as "rule: pass; rule: fail"), or an XLSX
// workbook with the "runs" and "summary" sheets.
std::string export_file(const ExportInput& in, ExportFormat format);

}  // namespace lumora::runs

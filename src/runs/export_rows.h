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

// The "summary" sheet's rows: {metric, value} for the session, the counts
// of runs by status and the export options.
nlohmann::ordered_json summary_rows(const ExportInput& in);

// The JSON document laid out as the studio writes it (two-space indent).
std::string export_json(const ExportInput& in, const nlohmann::ordered_json& rows);

// How a table shows a verdict list: JSON text (the workbook) or
// "rule: pass; rule: fail" (CSV).
enum class VerdictForm { Json, Text };

// Rows as a table: the header holds the member names in order of first
// appearance; a member a row lacks is null and a verdict list becomes text.
struct SheetTable {
  std::vector<std::string> header;
  std::vector<std::vector<nlohmann::ordered_json>> cells;  // strings, numbers, booleans, null
};
SheetTable sheet_table(const nlohmann::ordered_json& rows, VerdictForm verdicts = VerdictForm::Json);

// CSV without the byte-order mark: "\n" between lines, none after the last,
// text a spreadsheet would take for a formula kept behind a quote.
std::string csv_text(const nlohmann::ordered_json& rows);

// The whole file: JSON (exportVersion "1.0", options, runs), CSV (with the
// byte-order mark; verdicts as "rule: pass; rule: fail"), or an XLSX
// workbook with the "runs" and "summary" sheets. Fails only for a workbook
// too large for a ZIP archive without 64-bit sizes (4 GiB).
Result<std::string> try_export_file(const ExportInput& in, ExportFormat format);
// The same; empty where try_export_file fails.
std::string export_file(const ExportInput& in, ExportFormat format);

}  // namespace lumora::runs

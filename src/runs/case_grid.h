#pragma once
// A grid of texts whose first non-blank row holds the headers, and the
// refusals every import format shares. Row numbers count the header as row
// 1, as a spreadsheet shows them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "runs/values.h"

namespace lumora::runs {

// One row of a grid. Cells are kept sparsely so a sheet that names a far
// column costs only what it writes.
struct GridRow {
  std::uint64_t number = 0;  // 1-based
  std::uint64_t width = 0;   // cells the row has, empty ones before the last included
  std::vector<std::pair<std::uint64_t, std::string>> texts;  // non-empty cells by column, ascending
};

// Rows ascending by number; a row left out is blank.
using Grid = std::vector<GridRow>;

inline constexpr std::string_view kNotATable = "This file is not CSV, TSV, XLSX or JSONL.";
inline constexpr std::string_view kNoHeader = "The file has no header row.";
inline constexpr std::string_view kNotAWorkbook = "This workbook could not be read.";

std::string empty_header_message(std::uint64_t n);
std::string twice_header_message(std::string_view name);
std::string too_many_cells_message(std::uint64_t row, std::uint64_t cells, std::uint64_t headers);
std::string too_many_rows_message(std::uint64_t rows);

// Headers are trimmed, blank rows skipped, short rows filled with empty
// cells; every refusal imports nothing.
Result<CaseTable> table_of_grid(const Grid& grid);

}  // namespace lumora::runs

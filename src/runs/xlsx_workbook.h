#pragma once
// An Excel workbook (OOXML) of tables, one sheet each: the header row, then
// one row per line; numbers as numeric cells, booleans as boolean cells,
// strings as inline strings, null as no cell. Text is cut to Excel's limit
// of 32,767 characters a cell, and characters XML cannot carry are dropped,
// so Excel and other readers open any model output.

#include <string>
#include <vector>

#include "base/result.h"
#include "runs/export_rows.h"

namespace lumora::runs {

inline constexpr std::size_t kMaxCellChars = 32'767;  // UTF-16 code units, as Excel counts

struct WorkbookSheet {
  std::string name;
  const SheetTable* table = nullptr;
};

// The .xlsx file's bytes; fails only past the ZIP format's limits.
// Safe to call from any thread.
Result<std::string> xlsx_workbook(const std::vector<WorkbookSheet>& sheets);

}  // namespace lumora::runs

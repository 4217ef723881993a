#pragma once
// The first sheet of an XLSX workbook as a grid of texts. Numbers are kept
// as the sheet writes them, booleans read TRUE/FALSE, shared and inline
// strings (rich-text runs joined, phonetic hints left out) as their text;
// cells land in the columns their references name, so gaps are empty cells.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "runs/case_grid.h"

namespace lumora::runs {

// What reading one workbook may inflate, in all; a bomb is refused past it.
inline constexpr std::size_t kMaxWorkbookBytes = 64u << 20;

// Any failure is kNotAWorkbook.
Result<Grid> xlsx_first_sheet(std::string_view bytes);

// The steps it is made of, for the tests.
Result<std::vector<std::string>> xlsx_shared_strings(std::string_view xml);
Result<Grid> xlsx_sheet_grid(std::string_view xml, const std::vector<std::string>& strings);
// The first <sheet> of the workbook through its relation; the usual
// "xl/worksheets/sheet1.xml" when either file is missing or says nothing.
std::string xlsx_first_sheet_path(std::optional<std::string_view> workbook, std::optional<std::string_view> rels);

}  // namespace lumora::runs

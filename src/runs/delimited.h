#pragma once
// Delimited text (CSV, or TSV with the tab) as a grid. Quoted fields may hold
// the delimiter, line breaks and doubled quotes; a quote inside an unquoted
// field is kept as it stands; lines end in LF, CRLF or a lone CR; a leading
// byte-order mark is dropped.

#include <string_view>

#include "runs/case_grid.h"

namespace lumora::runs {

// `text` is already decoded. Each record is one grid row, numbered from 1 in
// file order; a record that spans lines inside quotes is one row.
Grid delimited_grid(std::string_view text, char delimiter);

}  // namespace lumora::runs

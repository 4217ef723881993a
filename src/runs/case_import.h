#pragma once
// Test-case tables from files, as the studio's importer reads them: CSV,
// TSV or .txt, JSONL, and XLSX (the first sheet). The header is row 1; every
// refusal is one of the importer's own messages ("Row 4 has 5 cells but
// there are 4 headers.", "Header 3 is empty.", "The table has 10,001 rows;
// the limit is 10,000.", …) and imports nothing.

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "runs/values.h"

namespace lumora::runs {

// Picks the format by the name's extension, case aside: ".csv"; ".tsv",
// ".tab" and ".txt" (tab-separated); ".jsonl" and ".ndjson"; ".xlsx", which
// must be a zip. "This file is not CSV, TSV, XLSX or JSONL." otherwise, and
// for a zip under any other name or a text with a NUL in its first 64 KiB.
// Text is read as UTF-8, an ill-formed sequence as U+FFFD. Rows get ids
// "r1", "r2", … in file order. Safe to call from any thread.
Result<CaseTable> parse_case_file(std::string_view file_name, std::string_view bytes);

// Reads the file whole and parses it; a read failure names the path.
Result<CaseTable> read_case_file(const std::filesystem::path& path);

}  // namespace lumora::runs

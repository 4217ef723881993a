#include "runs/case_import.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "base/text.h"
#include "base/utf8.h"
#include "runs/case_grid.h"
#include "runs/delimited.h"
#include "runs/jsonl_cases.h"
#include "runs/xlsx_read.h"

namespace lumora::runs {
namespace {

enum class Format { Csv, Tsv, Jsonl, Xlsx };

// The extension: the letters and digits after the name's last dot, when
// they end it.
std::string extension_of(std::string_view name) {
  std::size_t i = name.size();
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  while (i > 0 && alnum(name[i - 1])) --i;
  if (i == name.size() || i == 0 || name[i - 1] != '.') return {};
  return ascii_lower(name.substr(i));
}

// By the name, and a zip is only ever a workbook; a NUL byte never appears
// in a text table, so such a file is binary whatever its name says.
std::optional<Format> format_of(std::string_view name, std::string_view bytes) {
  const std::string ext = extension_of(name);
  const bool zip = bytes.starts_with(std::string_view("PK\x03\x04", 4));
  if (ext == "xlsx") return zip ? std::optional(Format::Xlsx) : std::nullopt;
  if (zip) return std::nullopt;
  if (bytes.substr(0, 65536).find('\0') != std::string_view::npos) return std::nullopt;
  if (ext == "csv") return Format::Csv;
  if (ext == "tsv" || ext == "tab" || ext == "txt") return Format::Tsv;
  if (ext == "jsonl" || ext == "ndjson") return Format::Jsonl;
  return std::nullopt;
}

}  // namespace

Result<CaseTable> parse_case_file(std::string_view file_name, std::string_view bytes) {
  const auto format = format_of(file_name, bytes);
  if (!format) return fail(std::string(kNotATable));
  switch (*format) {
    case Format::Xlsx: {
      LU_ASSIGN_OR_RETURN(const Grid grid, xlsx_first_sheet(bytes));
      return table_of_grid(grid);
    }
    case Format::Jsonl:
      return jsonl_table(decode_utf8(bytes));
    case Format::Csv:
      return table_of_grid(delimited_grid(decode_utf8(bytes), ','));
    case Format::Tsv:
      return table_of_grid(delimited_grid(decode_utf8(bytes), '\t'));
  }
  return fail(std::string(kNotATable));
}

Result<CaseTable> read_case_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return fail("Could not read " + path.string() + ": it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("Could not read " + path.string() + ": " + std::strerror(errno));
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail("Could not read " + path.string() + ": " + std::strerror(errno));
  return parse_case_file(path.filename().string(), bytes);
}

}  // namespace lumora::runs

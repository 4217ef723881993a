#include "runs/case_grid.h"

#include <algorithm>
#include <set>

#include "runs/page_text.h"

namespace lumora::runs {
namespace {

// 10001 as "10,001".
std::string with_thousands(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace

std::string empty_header_message(std::uint64_t n) { return "Header " + std::to_string(n) + " is empty."; }

std::string twice_header_message(std::string_view name) {
  return "Header \"" + std::string(name) + "\" appears twice.";
}

std::string too_many_cells_message(std::uint64_t row, std::uint64_t cells, std::uint64_t headers) {
  return "Row " + std::to_string(row) + " has " + std::to_string(cells) + " cells but there " +
         (headers == 1 ? std::string("is 1 header") : "are " + std::to_string(headers) + " headers") + ".";
}

std::string too_many_rows_message(std::uint64_t rows) {
  return "The table has " + with_thousands(rows) + " rows; the limit is " + with_thousands(kMaxCaseRows) + ".";
}

Result<CaseTable> table_of_grid(const Grid& grid) {
  const auto header = std::find_if(grid.begin(), grid.end(), [](const GridRow& r) { return !r.texts.empty(); });
  if (header == grid.end()) return fail(std::string(kNoHeader));
  CaseTable table;
  std::set<std::string, std::less<>> seen;
  auto text = header->texts.begin();
  for (std::uint64_t k = 0; k < header->width; ++k) {
    // A gap in the header row is an empty header; so is a cell that trims to nothing.
    if (text == header->texts.end() || text->first != k) return fail(empty_header_message(k + 1));
    std::string name(trim_space(text->second));
    ++text;
    if (name.empty()) return fail(empty_header_message(k + 1));
    if (!seen.insert(name).second) return fail(twice_header_message(name));
    table.columns.push_back(std::move(name));
  }
  std::uint64_t count = 0;
  for (auto row = header + 1; row != grid.end(); ++row) {
    if (row->texts.empty()) continue;
    if (row->width > table.columns.size()) {
      return fail(too_many_cells_message(row->number, row->width, table.columns.size()));
    }
    // Rows past the limit are still checked, so the count in the refusal is the file's.
    if (++count > kMaxCaseRows) continue;
    CaseRow out{"r" + std::to_string(count), {}};
    out.values.reserve(table.columns.size());
    auto cell = row->texts.begin();
    for (std::uint64_t k = 0; k < table.columns.size(); ++k) {
      const bool here = cell != row->texts.end() && cell->first == k;
      out.values.emplace_back(table.columns[k], here ? cell->second : std::string());
      if (here) ++cell;
    }
    table.rows.push_back(std::move(out));
  }
  if (count > kMaxCaseRows) return fail(too_many_rows_message(count));
  return table;
}

}  // namespace lumora::runs

#include "runs/xlsx_read.h"

#include <cmath>
#include <map>

#include "base/utf8.h"
#include "base/zip_read.h"
#include "runs/page_text.h"
#include "runs/xml_scan.h"

namespace lumora::runs {
namespace {

constexpr ElementRule kSi{"si"};
constexpr ElementRule kPhonetic{"rPh", false, Body::Span};
constexpr ElementRule kT{"t", true};
constexpr ElementRule kRow{"row"};
constexpr ElementRule kCell{"c"};
constexpr ElementRule kV{"v", true, Body::Required};
constexpr ElementRule kIs{"is", false, Body::Required};
constexpr ElementRule kSheet{"sheet", false, Body::None};
constexpr ElementRule kRelationship{"Relationship", false, Body::None};

// Row and column indices stay below the longest array a script can hold, so
// a sheet naming row 10^15 is refused rather than treated as a real place.
constexpr std::uint64_t kMaxIndex = 0xFFFFFFFEull;

// A non-negative integer, with anything huge held at 10^18.
std::optional<std::uint64_t> whole_number(double x) {
  if (!std::isfinite(x) || x != std::floor(x) || x < 0) return std::nullopt;
  return static_cast<std::uint64_t>(std::min(x, 1e18));
}

// The text of rich text: every <t> run joined, phonetic hints left out.
Result<std::string> rich_text(std::string_view xml) {
  std::string without;
  if (xml.find("rPh") != std::string_view::npos) {
    ElementScanner hints(xml, kPhonetic);
    std::size_t kept = 0;
    while (auto h = hints.next()) {
      without.append(xml.substr(kept, h->begin - kept));
      kept = h->end;
    }
    without.append(xml.substr(kept));
    xml = without;
  }
  std::string out;
  ElementScanner runs(xml, kT);
  while (auto t = runs.next()) out.append(t->body);
  if (out.find('&') == std::string::npos && out.find("_x") == std::string::npos) return out;
  return xml_text(out);
}

// "AB" of "AB12" as a zero-based column, when the reference has that form.
std::optional<std::uint64_t> column_of(std::optional<std::string_view> ref) {
  if (!ref) return std::nullopt;
  std::size_t i = 0;
  std::uint64_t n = 0;
  while (i < ref->size() && (*ref)[i] >= 'A' && (*ref)[i] <= 'Z') n = std::min(n * 26 + ((*ref)[i++] - 'A' + 1), kMaxIndex + 2);
  if (i == 0) return std::nullopt;
  for (std::size_t k = i; k < ref->size(); ++k) {
    if ((*ref)[k] < '0' || (*ref)[k] > '9') return std::nullopt;
  }
  return n - 1;
}

Result<std::string> cell_text(const Element& c, const std::vector<std::string>& strings) {
  const auto type = xml_attr(c.attrs, "t");
  const auto v = ElementScanner(c.body, kV).next();
  if (type == "inlineStr") {
    const auto is = ElementScanner(c.body, kIs).next();
    return rich_text(is ? is->body : std::string_view());
  }
  if (type == "s") {
    const auto at = v ? whole_number(number_of_text(v->body)) : std::nullopt;
    return at && *at < strings.size() ? strings[*at] : std::string();
  }
  if (type == "b") return std::string(!v ? "" : v->body == "1" ? "TRUE" : v->body == "0" ? "FALSE" : "");
  if (!v) return std::string();
  return xml_text(v->body);
}

Result<Grid> read_first_sheet(std::string_view bytes) {
  LU_ASSIGN_OR_RETURN(const auto zip, ZipArchive::open(bytes));
  std::size_t budget = kMaxWorkbookBytes;
  auto text = [&](std::string_view name) -> Result<std::optional<std::string>> {
    const ZipEntry* e = zip.find(name);
    if (!e) return std::optional<std::string>();
    LU_ASSIGN_OR_RETURN(const std::string raw, zip.read(*e, budget));
    return std::optional<std::string>(decode_utf8(raw));
  };
  LU_ASSIGN_OR_RETURN(const auto workbook, text("xl/workbook.xml"));
  if (!workbook) return fail("no xl/workbook.xml");
  LU_ASSIGN_OR_RETURN(const auto rels, text("xl/_rels/workbook.xml.rels"));
  LU_ASSIGN_OR_RETURN(const auto sheet, text(xlsx_first_sheet_path(*workbook, rels)));
  if (!sheet) return fail("no first sheet");
  LU_ASSIGN_OR_RETURN(const auto shared, text("xl/sharedStrings.xml"));
  std::vector<std::string> strings;
  if (shared) {
    LU_ASSIGN_OR_RETURN(strings, xlsx_shared_strings(*shared));
  }
  return xlsx_sheet_grid(*sheet, strings);
}

}  // namespace

Result<std::vector<std::string>> xlsx_shared_strings(std::string_view xml) {
  std::vector<std::string> out;
  ElementScanner items(xml, kSi);
  while (auto si = items.next()) {
    LU_ASSIGN_OR_RETURN(auto text, rich_text(si->body));
    out.push_back(std::move(text));
  }
  return out;
}

Result<Grid> xlsx_sheet_grid(std::string_view xml, const std::vector<std::string>& strings) {
  // A later row with the same number replaces an earlier one.
  std::map<std::uint64_t, GridRow> rows;
  std::uint64_t length = 0;
  ElementScanner row_scan(xml, kRow);
  while (auto row = row_scan.next()) {
    const auto a = xml_attr(row->attrs, "r");
    const auto r = a ? whole_number(number_of_text(*a)) : std::nullopt;
    const std::uint64_t at = r && *r > 0 ? *r - 1 : length;
    if (at > kMaxIndex) return fail("a row number is out of range");
    length = std::max(length, at + 1);
    std::map<std::uint64_t, std::string> cells;  // non-empty texts by column
    std::uint64_t width = 0;                     // counting empty cells
    ElementScanner cell_scan(row->body, kCell);
    while (auto c = cell_scan.next()) {
      const std::uint64_t col = column_of(xml_attr(c->attrs, "r")).value_or(width);
      if (col > kMaxIndex) return fail("a column is out of range");
      LU_ASSIGN_OR_RETURN(auto text, cell_text(*c, strings));
      width = std::max(width, col + 1);
      if (text.empty()) {
        cells.erase(col);
      } else {
        cells[col] = std::move(text);
      }
    }
    // Formatted but empty cells at a row's end are not cells of the table.
    GridRow out{at + 1, cells.empty() ? 0 : cells.rbegin()->first + 1, {}};
    out.texts.assign(std::make_move_iterator(cells.begin()), std::make_move_iterator(cells.end()));
    rows[at] = std::move(out);
  }
  Grid grid;
  grid.reserve(rows.size());
  for (auto& [at, row] : rows) grid.push_back(std::move(row));
  return grid;
}

std::string xlsx_first_sheet_path(std::optional<std::string_view> workbook, std::optional<std::string_view> rels) {
  const std::string fallback = "xl/worksheets/sheet1.xml";
  if (!workbook || workbook->empty() || !rels || rels->empty()) return fallback;
  const auto sheet = ElementScanner(*workbook, kSheet).next();
  const auto id = sheet ? xml_namespaced_id(sheet->attrs) : std::nullopt;
  if (!id || id->empty()) return fallback;
  ElementScanner relations(*rels, kRelationship);
  while (auto rel = relations.next()) {
    if (xml_attr(rel->attrs, "Id") != id) continue;
    const std::string_view target = xml_attr(rel->attrs, "Target").value_or("");
    return target.starts_with('/') ? std::string(target.substr(1)) : "xl/" + std::string(target);
  }
  return fallback;
}

Result<Grid> xlsx_first_sheet(std::string_view bytes) {
  auto grid = read_first_sheet(bytes);
  if (!grid.ok()) return fail(std::string(kNotAWorkbook));
  return grid;
}

}  // namespace lumora::runs

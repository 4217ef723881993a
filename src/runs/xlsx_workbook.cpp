#include "runs/xlsx_workbook.h"

#include <cmath>

#include "base/xml_text.h"
#include "base/zip_write.h"
#include "runs/page_json.h"
#include "runs/page_text.h"

namespace lumora::runs {
namespace {

constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kDocRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Column letters: A … Z, AA, AB, …
std::string column_name(std::size_t index) {
  std::string out;
  for (std::size_t n = index + 1; n > 0; n = (n - 1) / 26)
    out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
  return out;
}

// The longest prefix of `text` within Excel's per-cell limit, counted in
// UTF-16 units; each ill-formed sequence is one, as append_xml_escaped
// writes it as one U+FFFD.
std::string_view within_cell_limit(std::string_view text) {
  return text.size() <= kMaxCellChars ? text : utf16_prefix(text, kMaxCellChars);
}

void append_cell(std::string& out, const std::string& ref, const nlohmann::ordered_json& v) {
  if (v.is_string()) {
    out += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
    append_xml_escaped(out, within_cell_limit(v.get_ref<const std::string&>()));
    out += "</t></is></c>";
  } else if (v.is_boolean()) {
    out += "<c r=\"" + ref + "\" t=\"b\"><v>" + (v.get<bool>() ? "1" : "0") + "</v></c>";
  } else if (v.is_number_float()) {
    if (std::isfinite(v.get<double>())) out += "<c r=\"" + ref + "\"><v>" + number_text(v.get<double>()) + "</v></c>";
  } else if (v.is_number()) {
    out += "<c r=\"" + ref + "\"><v>" + page_json(v) + "</v></c>";
  }
}

void append_row(std::string& out, std::size_t r, const std::vector<nlohmann::ordered_json>& cells) {
  const std::string number = std::to_string(r + 1);
  out += "<row r=\"" + number + "\">";
  for (std::size_t c = 0; c < cells.size(); ++c) append_cell(out, column_name(c) + number, cells[c]);
  out += "</row>";
}

std::string worksheet(const SheetTable& table) {
  std::string out(kXmlHead);
  out += "<worksheet xmlns=\"" + std::string(kMain) + "\"><sheetData>";
  std::vector<nlohmann::ordered_json> header(table.header.begin(), table.header.end());
  append_row(out, 0, header);
  for (std::size_t r = 0; r < table.cells.size(); ++r) append_row(out, r + 1, table.cells[r]);
  out += "</sheetData></worksheet>";
  return out;
}

std::string content_types(std::size_t sheets) {
  std::string out(kXmlHead);
  out +=
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
  for (std::size_t i = 1; i <= sheets; ++i) {
    out += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
           ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  }
  out += "</Types>";
  return out;
}

std::string package_rels() {
  std::string out(kXmlHead);
  out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  out += "<Relationship Id=\"rId1\" Type=\"";
  out += kDocRels;
  out += "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  return out;
}

std::string workbook(const std::vector<WorkbookSheet>& sheets) {
  std::string out(kXmlHead);
  out += "<workbook xmlns=\"" + std::string(kMain) + "\" xmlns:r=\"" + std::string(kDocRels) + "\"><sheets>";
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    out += "<sheet name=\"";
    append_xml_escaped(out, sheets[i].name, true);
    out += "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
  }
  out += "</sheets></workbook>";
  return out;
}

std::string workbook_rels(std::size_t sheets) {
  std::string out(kXmlHead);
  out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (std::size_t i = 1; i <= sheets; ++i) {
    const std::string n = std::to_string(i);
    out += "<Relationship Id=\"rId" + n + "\" Type=\"" + std::string(kDocRels) +
           "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
  }
  out += "<Relationship Id=\"rId" + std::to_string(sheets + 1) + "\" Type=\"" + std::string(kDocRels) +
         "/styles\" Target=\"styles.xml\"/></Relationships>";
  return out;
}

// The least stylesheet Excel accepts without offering to repair the file.
std::string styles() {
  std::string out(kXmlHead);
  out += "<styleSheet xmlns=\"";
  out += kMain;
  out +=
      "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
      "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "</styleSheet>";
  return out;
}

}  // namespace

Result<std::string> xlsx_workbook(const std::vector<WorkbookSheet>& sheets) {
  const SheetTable empty;
  std::vector<std::string> parts = {content_types(sheets.size()), package_rels(), workbook(sheets),
                                    workbook_rels(sheets.size()), styles()};
  std::vector<ZipEntry> entries = {{"[Content_Types].xml", parts[0]},
                                   {"_rels/.rels", parts[1]},
                                   {"xl/workbook.xml", parts[2]},
                                   {"xl/_rels/workbook.xml.rels", parts[3]},
                                   {"xl/styles.xml", parts[4]}};
  std::vector<std::string> sheet_xml;
  sheet_xml.reserve(sheets.size());
  for (const auto& s : sheets) sheet_xml.push_back(worksheet(s.table ? *s.table : empty));
  for (std::size_t i = 0; i < sheet_xml.size(); ++i) {
    entries.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheet_xml[i]});
  }
  return zip_write(entries);
}

}  // namespace lumora::runs

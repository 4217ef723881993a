#include "runs/case_import.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "zip_writer.h"

namespace lumora::runs {
namespace {

namespace fs = std::filesystem;
using testing::ZipItem;
using testing::zip_of;

// Control characters shown escaped so a failing case reads on one line.
std::string shown(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out.push_back(c);
  }
  return out;
}

// "[a|b] r1{a=1|b=2}", or "error: …".
std::string render(const Result<CaseTable>& r) {
  if (!r.ok()) return "error: " + r.error();
  std::string out = "[";
  for (std::size_t i = 0; i < r->columns.size(); ++i) out += (i ? "|" : "") + r->columns[i];
  out += "]";
  for (const auto& row : r->rows) {
    out += " " + row.id + "{";
    for (std::size_t i = 0; i < row.values.size(); ++i) {
      out += (i ? "|" : "") + row.values[i].first + "=" + shown(row.values[i].second);
    }
    out += "}";
  }
  return out;
}

// A fresh folder under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "lumora-cases-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string err(std::string_view message) { return "error: " + std::string(message); }

struct Case {
  std::string name;
  std::string bytes;
  std::string want;
};

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(render(parse_case_file(c.name, c.bytes)), c.want) << c.name << ": " << shown(c.bytes);
  }
}

TEST(RunsCaseImport, DelimitedText) {
  check({
      {"cases.csv", "a,b\n1,2\n", "[a|b] r1{a=1|b=2}"},
      {"cases.csv", "a,b\r\n1,2", "[a|b] r1{a=1|b=2}"},
      {"cases.csv", "a,b\r1,2\r", "[a|b] r1{a=1|b=2}"},
      {"cases.csv", "\xEF\xBB\xBF" "a,b\n1,2", "[a|b] r1{a=1|b=2}"},
      // The decoder drops one byte-order mark and the parser a second.
      {"cases.csv", "\xEF\xBB\xBF\xEF\xBB\xBF" "a\n1", "[a] r1{a=1}"},
      {"cases.csv", "a,b\n\"x, y\",\"say \"\"hi\"\"\r\nthere\"\n", "[a|b] r1{a=x, y|b=say \"hi\"\\r\\nthere}"},
      {"cases.csv", "a,b\nx\"y,c\n", "[a|b] r1{a=x\"y|b=c}"},
      {"cases.csv", "a\n\"x\"y\n", "[a] r1{a=xy}"},
      {"cases.csv", "a,b\n1,\"two\nlines", "[a|b] r1{a=1|b=two\\nlines}"},
      {"cases.csv", " topic ,tone\n\ntea,warm\nice\n,,\n", "[topic|tone] r1{topic=tea|tone=warm} r2{topic=ice|tone=}"},
      {"cases.csv", "a\n  x  \n \n", "[a] r1{a=  x  } r2{a= }"},
      {"cases.csv", "a,b,c\n,,3\n", "[a|b|c] r1{a=|b=|c=3}"},
      {"cases.tsv", "a\tb,c\n\"1\t2\"\t3\n", "[a|b,c] r1{a=1\\t2|b,c=3}"},
      {"paste.txt", "a,b\tc\n1\t2", "[a,b|c] r1{a,b=1|c=2}"},
      {"sheet.tab", "a\tb\n1\t2", "[a|b] r1{a=1|b=2}"},
      {"CASES.CSV", "a\n1", "[a] r1{a=1}"},
      {"dir.v2/cases.tar.csv", "a\n1", "[a] r1{a=1}"},
      // Ill-formed UTF-8 reads as a browser reads it: one U+FFFD per broken sequence.
      {"cases.csv", "a\n\xC3(\xE2\x82|\xF0\x9F\x98\xFF\xED\xA0\x80",
       "[a] r1{a=\xEF\xBF\xBD(\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD}"},
      {"cases.csv", "caf\xC3\xA9,\xE2\x82\xAC\n\xF0\x9F\x98\x80,x", "[caf\xC3\xA9|\xE2\x82\xAC] r1{caf\xC3\xA9=\xF0\x9F\x98\x80|\xE2\x82\xAC=x}"},
  });
}

TEST(RunsCaseImport, RefusesTablesItCannotTake) {
  check({
      {"cases.csv", "a,b,c,d\n1,2,3,4\n1,2\n1,2,3,4,5\n", err("Row 4 has 5 cells but there are 4 headers.")},
      {"cases.csv", "a\n1,2\n", err("Row 2 has 2 cells but there is 1 header.")},
      // An empty last cell is a cell.
      {"cases.csv", "a,b\n1,2,\n", err("Row 2 has 3 cells but there are 2 headers.")},
      // Rows are records: a quoted line break does not start a row, a blank line does count.
      {"cases.csv", "a\n\"x\ny\"\n1,2\n", err("Row 3 has 2 cells but there is 1 header.")},
      {"cases.csv", "a\n\n1,2\n", err("Row 3 has 2 cells but there is 1 header.")},
      {"cases.csv", "\n\na\n1,2\n", err("Row 4 has 2 cells but there is 1 header.")},
      {"cases.csv", "a,b,,d\n1,2,3,4\n", err("Header 3 is empty.")},
      {"cases.csv", "a,b,\n", err("Header 3 is empty.")},
      {"cases.csv", " ,a\n", err("Header 1 is empty.")},
      {"cases.csv", "topic,tone, topic\n", err("Header \"topic\" appears twice.")},
      {"cases.csv", "", err("The file has no header row.")},
      {"cases.csv", "\n\n", err("The file has no header row.")},
      {"cases.csv", ",,\n\r\n", err("The file has no header row.")},
      {"cases.pdf", "%PDF-1.7", err("This file is not CSV, TSV, XLSX or JSONL.")},
      {"cases.xlsx", "topic\ntea", err("This file is not CSV, TSV, XLSX or JSONL.")},
      {"renamed.csv", std::string("PK\x03\x04\x14\0", 6), err("This file is not CSV, TSV, XLSX or JSONL.")},
      {"notes.docx", std::string("PK\x03\x04\x14\0", 6), err("This file is not CSV, TSV, XLSX or JSONL.")},
      {"picture.csv", std::string("\x89PNG\0\0\x01", 7), err("This file is not CSV, TSV, XLSX or JSONL.")},
      {"table.json", "[]", err("This file is not CSV, TSV, XLSX or JSONL.")},
      {"README", "a,b", err("This file is not CSV, TSV, XLSX or JSONL.")},
      {"csv", "a,b", err("This file is not CSV, TSV, XLSX or JSONL.")},
      {"cases.c-sv", "a,b", err("This file is not CSV, TSV, XLSX or JSONL.")},
      {"book.xlsx", std::string("PK\x03\x04\x14\0\0\0\0\0", 10), err("This workbook could not be read.")},
  });
}

TEST(RunsCaseImport, JsonLines) {
  check({
      {"rows.jsonl", "{\"topic\":\"tea\",\"n\":3}\r\n\n{\"ok\":true,\"topic\":\"ice\",\"gone\":null}\n",
       "[topic|n|ok|gone] r1{topic=tea|n=3} r2{topic=ice|ok=true|gone=}"},
      // Numbers read as a script writes them back.
      {"rows.jsonl",
       "{\"a\":1.0,\"b\":1e21,\"c\":1.5e-7,\"d\":0.000001,\"e\":123456789012345678901,\"f\":-0,\"g\":1e400,"
       "\"h\":0.1,\"i\":-2.50,\"j\":1e-400,\"k\":100,\"l\":123e-20,\"m\":false}",
       "[a|b|c|d|e|f|g|h|i|j|k|l|m] r1{a=1|b=1e+21|c=1.5e-7|d=0.000001|e=123456789012345680000|f=0|g=Infinity|"
       "h=0.1|i=-2.5|j=0|k=100|l=1.23e-18|m=false}"},
      // Integer keys come first, in numeric order, as an object holds them; keys are trimmed after.
      {"rows.jsonl", "{\"b\":1,\"10\":2,\"2\":3,\" 1\":4,\"01\":5}", "[2|10|b|1|01] r1{2=3|10=2|b=1|1=4|01=5}"},
      {"rows.jsonl", "{\"a\":1,\"b\":2,\"a\":3}\n{\"a\":4,\" a\":5}", "[a|b] r1{a=3|b=2} r2{a=5}"},
      {"rows.jsonl", "{\"b\":1}\n{\"a\":2,\"b\":3}", "[b|a] r1{b=1} r2{b=3|a=2}"},
      {"rows.jsonl", "{\"a\":\"\\u00e9\\ud83d\\ude00\\ud800x\\n\\\"\\\\\\/\\t\"}",
       "[a] r1{a=\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDx\\n\"\\/\\t}"},
      {"rows.ndjson", "\xEF\xBB\xBF\xC2\xA0 {\"a\" : 1 }\xE2\x80\xA8\r\n", "[a] r1{a=1}"},
      {"rows.jsonl", "{}\n{}", "[] r1{} r2{}"},
  });
}

TEST(RunsCaseImport, JsonLinesRefusals) {
  const std::string deep(100000, '[');
  const std::string closed(100000, ']');
  check({
      {"rows.jsonl", "{\"a\":\"1\"}\n{oops}\n", err("Line 2 is not a JSON object.")},
      {"rows.jsonl", "[\"a\"]\n", err("Line 1 is not a JSON object.")},
      {"rows.jsonl", "\"text\"", err("Line 1 is not a JSON object.")},
      {"rows.jsonl", "null", err("Line 1 is not a JSON object.")},
      {"rows.jsonl", "{\"a\":\"1\"}\n\n{\"a\":{\"b\":1}}",
       err("Line 3: the value of \"a\" is not text, a number or true/false.")},
      {"rows.jsonl", "{\"a\":" + deep + closed + "}", err("Line 1: the value of \"a\" is not text, a number or true/false.")},
      {"rows.jsonl", "{\"a\":" + deep + "}", err("Line 1 is not a JSON object.")},
      {"rows.jsonl", "{\"a\":[1,{\"b\":[]}],\"c\":1}", err("Line 1: the value of \"a\" is not text, a number or true/false.")},
      {"rows.jsonl", "{\"a\":1,}", err("Line 1 is not a JSON object.")},
      {"rows.jsonl", "{\"a\":01}", err("Line 1 is not a JSON object.")},
      {"rows.jsonl", "{\"a\":1.}", err("Line 1 is not a JSON object.")},
      {"rows.jsonl", "{\"a\":.5}", err("Line 1 is not a JSON object.")},
      {"rows.jsonl", "{\"a\":tru}", err("Line 1 is not a JSON object.")},
      {"rows.jsonl", "{\"a\":\"x\ty\"}", err("Line 1 is not a JSON object.")},
      {"rows.jsonl", "{\"a\":\"\\x\"}", err("Line 1 is not a JSON object.")},
      {"rows.jsonl", "{'a':1}", err("Line 1 is not a JSON object.")},
      {"rows.jsonl", "{\"a\":1} x", err("Line 1 is not a JSON object.")},
      {"rows.jsonl", "{\"a\":[1,]}", err("Line 1 is not a JSON object.")},
      {"rows.jsonl", "{\" \":1}", err("Header 1 is empty.")},
      {"rows.jsonl", "{\"a\":1}\n{\"b\":2,\"\":3}", err("Header 3 is empty.")},
      {"rows.jsonl", "{\"a\":[1],\"\":1}", err("Line 1: the value of \"a\" is not text, a number or true/false.")},
      {"rows.jsonl", "{\"\":1,\"a\":[1]}", err("Header 1 is empty.")},
      {"rows.jsonl", "\n", err("The file has no header row.")},
      {"rows.jsonl", "", err("The file has no header row.")},
  });
}

std::string lines(std::size_t n, const std::string& header, const std::function<std::string(std::size_t)>& line) {
  std::string out = header;
  for (std::size_t i = 0; i < n; ++i) out += line(i) + "\n";
  return out;
}

TEST(RunsCaseImport, TakesTenThousandRowsAndCountsPastThem) {
  auto csv_row = [](std::size_t i) { return "row " + std::to_string(i); };
  auto full = parse_case_file("cases.csv", lines(kMaxCaseRows, "q\n\n", [&](std::size_t i) { return csv_row(i) + "\n"; }));
  ASSERT_TRUE(full.ok()) << full.error();
  ASSERT_EQ(full->rows.size(), kMaxCaseRows);
  EXPECT_EQ(full->rows.front().id, "r1");
  EXPECT_EQ(full->rows.back().id, "r10000");
  EXPECT_EQ(full->rows.back().values, (Values{{"q", "row 9999"}}));
  check({
      {"cases.csv", lines(kMaxCaseRows + 1, "q\n", csv_row), err("The table has 10,001 rows; the limit is 10,000.")},
      {"cases.csv", lines(123456, "q\n", csv_row), err("The table has 123,456 rows; the limit is 10,000.")},
      // Rows past the limit are still checked.
      {"cases.csv", lines(kMaxCaseRows + 1, "q\n", csv_row) + "1,2\n", err("Row 10003 has 2 cells but there is 1 header.")},
      {"rows.jsonl", lines(kMaxCaseRows + 1, "", [](std::size_t i) { return "{\"q\":" + std::to_string(i) + "}"; }),
       err("The table has 10,001 rows; the limit is 10,000.")},
  });
}

TEST(RunsCaseImport, ReadsAFileAndNamesThePathItCannotRead) {
  TempDir temp;
  const fs::path& dir = temp.path();
  std::ofstream(dir / "cases.csv", std::ios::binary) << "topic\r\ntea\r\n";
  EXPECT_EQ(render(read_case_file(dir / "cases.csv")), "[topic] r1{topic=tea}");
  for (const fs::path& bad : {dir / "missing.csv", dir}) {
    auto r = read_case_file(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_NE(r.error().find(bad.string()), std::string::npos) << r.error();
  }
}

// A workbook as some writers make it: prefixed elements, the first sheet not
// in sheet1.xml, inline and rich strings with a phonetic hint.
std::string hand_made(bool deflate) {
  return zip_of({
      {"xl/workbook.xml",
       "<x:workbook xmlns:x=\"main\" xmlns:r=\"rel\"><x:sheets>"
       "<x:sheet name=\"Inputs\" sheetId=\"2\" r:id=\"rId7\"/><x:sheet name=\"Other\" sheetId=\"1\" r:id=\"rId1\"/>"
       "</x:sheets></x:workbook>",
       deflate},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
       "<Relationship Id=\"rId7\" Target=\"/xl/worksheets/inputs.xml\"/></Relationships>",
       deflate},
      {"xl/sharedStrings.xml",
       "<x:sst><x:si><x:t>topic</x:t></x:si>"
       "<x:si><x:r><x:rPr><x:b/></x:rPr><x:t xml:space=\"preserve\">bold </x:t></x:r><x:r><x:t>tea</x:t></x:r>"
       "<x:rPh><x:t>ignored</x:t></x:rPh></x:si><x:si><x:t/></x:si></x:sst>",
       deflate},
      {"xl/worksheets/inputs.xml",
       "<x:worksheet><x:sheetData>"
       "<x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c><x:c r=\"B1\" t=\"inlineStr\"><x:is><x:t>note</x:t></x:is></x:c>"
       "<x:c r=\"C1\" t=\"str\"><x:v>flag</x:v></x:c></x:row>"
       "<x:row r=\"3\"><x:c r=\"A3\" t=\"s\"><x:v>1</x:v></x:c><x:c r=\"C3\" t=\"b\"><x:v>1</x:v></x:c><x:c r=\"D3\" s=\"2\"/></x:row>"
       "<x:row r=\"4\"><x:c r=\"B4\"><x:v>2.5</x:v></x:c><x:c r=\"A4\" t=\"inlineStr\"><x:is><x:t>a &amp; b_x000D_</x:t></x:is></x:c></x:row>"
       "</x:sheetData></x:worksheet>",
       deflate},
      {"xl/worksheets/sheet1.xml",
       "<worksheet><sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>wrong sheet</t></is></c></row></sheetData></worksheet>",
       deflate},
  });
}

std::string sheet_book(const std::string& sheet, const std::string& strings = "") {
  std::vector<ZipItem> items{{"xl/workbook.xml", "<workbook/>"}, {"xl/worksheets/sheet1.xml", sheet}};
  if (!strings.empty()) items.push_back({"xl/sharedStrings.xml", strings});
  return zip_of(items);
}

TEST(RunsCaseImport, Workbooks) {
  const std::string handmade_table = "[topic|note|flag] r1{topic=bold tea|note=|flag=TRUE} r2{topic=a & b\\r|note=2.5|flag=}";
  const std::string wide_sheet =
      "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row>"
      "<row r=\"2\"><c r=\"XFD2\"><v>1</v></c></row></sheetData></worksheet>";
  check({
      {"book.xlsx", hand_made(true), handmade_table},
      {"book.xlsx", hand_made(false), handmade_table},
      {"BOOK.XLSX", hand_made(true), handmade_table},
      {"book.xlsx", sheet_book(wide_sheet), err("Row 2 has 16384 cells but there is 1 header.")},
      // A far row is only a row number.
      {"book.xlsx",
       sheet_book("<sheetData><row r=\"1\"><c t=\"s\"><v>0</v></c></row><row r=\"1000000\"><c><v>7</v></c></row></sheetData>",
                  "<sst><si><t>n</t></si></sst>"),
       "[n] r1{n=7}"},
      // What is no XML gives no rows, as the studio reads it.
      {"book.xlsx", sheet_book(std::string("\x00\x01\xFF\xFE<<<>>>&&", 12)), err("The file has no header row.")},
      {"book.xlsx", zip_of({{"word/document.xml", "<w/>"}}), err("This workbook could not be read.")},
      {"book.xlsx", zip_of({{"xl/workbook.xml", "<workbook/>"}}), err("This workbook could not be read.")},
      {"book.xlsx", sheet_book("<row><c t=\"inlineStr\"><is><t>&#x110000;</t></is></c></row>"), err("This workbook could not be read.")},
      {"book.xlsx", sheet_book("<row><c r=\"AAAAAAAAAAAAAA1\"><v>1</v></c></row>"), err("This workbook could not be read.")},
      {"book.xlsx", sheet_book("<row r=\"99999999999\"><c><v>1</v></c></row>"), err("This workbook could not be read.")},
  });
}

TEST(RunsCaseImport, HostileWorkbooksAreRefusedNotFollowed) {
  const std::string sheet = "<worksheet><sheetData><row><c><v>1</v></c></row></sheetData></worksheet>";
  const std::string refused = err("This workbook could not be read.");
  const std::string big_sheet = "<worksheet>" + std::string(65u << 20, ' ') + "</worksheet>";
  check({
      {"bomb.xlsx", zip_of({{"xl/workbook.xml", "<workbook/>"}, {"xl/worksheets/sheet1.xml", big_sheet}}), refused},
      {"claim.xlsx", zip_of({{"xl/workbook.xml", "<workbook/>"}, {"xl/worksheets/sheet1.xml", sheet, true, 0xFFFFFFF0}}),
       refused},
      {"liar.xlsx", zip_of({{"xl/workbook.xml", "<workbook/>"}, {"xl/worksheets/sheet1.xml", big_sheet, true, 1000}}),
       refused},
      {"crc.xlsx",
       zip_of({{"xl/workbook.xml", "<workbook/>"}, {"xl/worksheets/sheet1.xml", sheet, false, std::nullopt, 1}}), refused},
  });
  const std::string whole = hand_made(true);
  // Past the four bytes that make it a zip.
  for (std::size_t n = 4; n < whole.size(); ++n) {
    EXPECT_EQ(render(parse_case_file("book.xlsx", whole.substr(0, n))), refused) << "cut at " << n;
  }
}

TEST(RunsCaseImport, DamagedWorkbooksNeverCrash) {
  std::mt19937 rng(20240611);
  for (bool deflate : {true, false}) {
    const std::string whole = hand_made(deflate);
    for (int round = 0; round < 3000; ++round) {
      std::string bytes = whole;
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < flips; ++k) bytes[4 + rng() % (bytes.size() - 4)] = static_cast<char>(rng());
      const auto r = parse_case_file("book.xlsx", bytes);
      if (!r.ok()) {
        EXPECT_FALSE(r.error().empty());
      }
    }
  }
}

// A real workbook from openpyxl: shared strings, numbers, a gap in a row, a
// blank row, booleans, and a second sheet that is not read.
TEST(RunsCaseImport, ReadsAWorkbookOpenpyxlWrites) {
  const char* python = "/usr/bin/python3";
  if (::access(python, X_OK) != 0 || std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 with openpyxl is not installed";
  }
  TempDir temp;
  const fs::path& dir = temp.path();
  std::ofstream(dir / "make.py") << R"(import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "cases"
ws.append(["topic", "n", "ok", "note"])
ws.append(["tea, hot", 3, True, "a & <b> \"q\""])
ws["A3"] = "two\nlines \u00e9\U0001F600"
ws["B3"] = 0.5
ws["D3"] = "after a gap"
ws["A5"] = "after a blank row"
ws["C5"] = False
ws["B6"] = -1234567.25
ws2 = wb.create_sheet("later")
ws2["A1"] = "not this one"
wb.save(sys.argv[1])
wide = openpyxl.Workbook()
wide.active.append(["a"])
wide.active.append(["1"])
wide.active.append(["2", "x"])
wide.save(sys.argv[2])
)";
  const std::string cmd = std::string(python) + " " + (dir / "make.py").string() + " " + (dir / "book.xlsx").string() +
                          " " + (dir / "wide.xlsx").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  EXPECT_EQ(render(read_case_file(dir / "book.xlsx")),
            "[topic|n|ok|note] r1{topic=tea, hot|n=3|ok=TRUE|note=a & <b> \"q\"} "
            "r2{topic=two\\nlines \xC3\xA9\xF0\x9F\x98\x80|n=0.5|ok=|note=after a gap} "
            "r3{topic=after a blank row|n=|ok=FALSE|note=} r4{topic=|n=-1234567.25|ok=|note=}");
  EXPECT_EQ(render(read_case_file(dir / "wide.xlsx")), err("Row 3 has 2 cells but there is 1 header."));
}

}  // namespace
}  // namespace lumora::runs

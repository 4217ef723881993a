#include "cli/run_prepare.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <set>

#include "base/write_whole.h"
#include "cli/model_resolve.h"
#include "cli/scenario_run.h"
#include "runs/export_rows.h"
#include "runs/junit.h"

namespace lumora::cli {
namespace {

std::atomic<int> g_interrupts{0};

// "2027-01-03T12:00:00.000Z", the form the studio's export stamps its files with.
std::string export_stamp() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &utc);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms % 1000));
  return out;
}

// A first Ctrl+C stops the run and writes what has answered; a second one
// leaves at once.
extern "C" void on_interrupt(int) {
  if (g_interrupts.fetch_add(1) >= 1) _exit(kExitInterrupted);
}

}  // namespace

void catch_interrupts() {
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

int interrupts() { return g_interrupts.load(); }

namespace {

std::optional<std::string> from_environment(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

}  // namespace


json studio_state_of(const runs::RunFile& f, const runs::RunSetup& setup) {
  json variants = json::array();
  for (const auto& p : f.prompts) variants.push_back(json{{"id", p.id}, {"label", p.label}, {"text", p.text}});
  json models = json::array();
  for (const auto& m : setup.models) models.push_back(json{{"providerType", m.provider_id}, {"modelId", m.model_id}});
  json params = f.parameters;
  if (!f.rules.empty()) params["evaluators"] = f.rules;
  json state{{"selectedModels", std::move(models)},
             {"prompt", f.prompts.front().text},
             {"promptParameters", json::object()},
             {"modelParameters", std::move(params)},
             {"modelSelectionState", json{{"search", ""}}},
             {"attachmentPaths", json::object()},
             {"promptVariants", std::move(variants)},
             {"activeVariantId", f.prompts.front().id}};
  if (!f.tests.rows.empty()) {
    json rows = json::array();
    for (const auto& r : f.tests.rows) {
      json values = json::object();
      for (const auto& [k, v] : r.values) {
        if (!v.empty()) values[k] = v;
      }
      rows.push_back(json{{"id", r.id}, {"values", std::move(values)}});
    }
    state["testCases"] = json{{"columns", f.tests.columns}, {"rows", std::move(rows)}};
    state["inputSource"] = "all";
  }
  if (f.repeat > 1) state["repeat"] = f.repeat;
  return state;
}

Result<runs::RunSetup> build_setup(Core& core, const Prepared& p) {
  LU_ASSIGN_OR_RETURN(auto resolver, ModelResolver::load(core, from_environment));
  runs::RunSetup setup;
  setup.prompts = p.file.prompts;
  std::set<std::string> keys;
  for (const auto& name : p.file.models) {
    auto model = resolver.resolve(name.text);
    if (!model) return fail(name.place + ": " + model.error());
    if (!keys.insert(model->model_key).second) return fail(name.place + ": \"" + name.text + "\" is named twice");
    setup.models.push_back(std::move(*model));
  }
  for (std::size_t i = 0; i < p.file.rules.size(); ++i) {
    const json& rule = p.file.rules[i];
    if (rule.value("type", "") != "judge") continue;
    const std::string judge = rule.value("judgeModel", "");
    if (judge.empty() || setup.judges.contains(judge)) continue;
    auto model = resolver.resolve(judge);
    if (!model) return fail(p.source + ": rules[" + std::to_string(i) + "].judgeModel: " + model.error());
    setup.judges.emplace(judge, std::move(*model));
  }
  setup.rows = p.file.tests.rows;
  setup.values = p.values;
  setup.rules = p.file.rules;
  setup.parameters = p.file.parameters;
  setup.repeat = p.file.repeat;
  return setup;
}

Result<Prepared> prepare(Core& core, const Options& o) {
  Prepared p;
  if (!o.scenario.empty()) {
    LU_ASSIGN_OR_RETURN(auto s, load_scenario(core, o.scenario));
    p.file = std::move(s.file);
    p.values = std::move(s.values);
    p.studio_state = std::move(s.studio_state);
    p.scenario_id = std::move(s.scenario_id);
    p.source = "scenario \"" + p.file.name + "\"";
  } else {
    LU_ASSIGN_OR_RETURN(p.file, runs::load_run_file(o.run_file));
    p.source = std::filesystem::path(o.run_file).filename().string();
  }
  if (p.file.budget && *p.file.budget <= 0) return fail(p.source + ": The budget is $0, so nothing was run.");
  return p;
}

int exit_status(const std::vector<runs::CellResult>& cells, bool interrupted) {
  if (interrupted) return kExitInterrupted;
  bool rule_failed = false;
  bool call_failed = false;
  for (const auto& c : cells) {
    if (c.status == "completed" && c.eval && !c.eval->passed) rule_failed = true;
    if (c.status != "completed") call_failed = true;
  }
  if (rule_failed) return kExitRuleFailed;
  return call_failed ? kExitCallsFailed : kExitPassed;
}

Status write_reports(const Options& o, const Prepared& p, const std::vector<runs::CellResult>& cells,
                     const std::string& session_id, double seconds) {
  if (!o.output.empty()) {
    LU_ASSIGN_OR_RETURN(auto format, runs::export_format_of(o.output));
    json params = p.file.parameters;
    if (!p.file.rules.empty()) params["evaluators"] = p.file.rules;
    runs::ExportInput in{session_id, p.file.name, export_stamp(), params, &cells};
    LU_ASSIGN_OR_RETURN(auto bytes, runs::try_export_file(in, format));
    if (auto w = write_file_whole(o.output, bytes); !w) {
      return fail(o.output + ": " + w.error());
    }
  }
  if (!o.junit.empty()) {
    if (auto w = write_file_whole(o.junit, runs::junit_xml(p.file.name, cells, seconds)); !w) {
      return fail(o.junit + ": " + w.error());
    }
  }
  return {};
}


}  // namespace lumora::cli

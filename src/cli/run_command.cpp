#include "cli/run_command.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <iostream>
#include <set>
#include <thread>

#include "app/task_pool.h"
#include "base/ids.h"
#include "base/write_whole.h"
#include "cli/history_sink.h"
#include "cli/model_resolve.h"
#include "cli/progress.h"
#include "cli/scenario_spec.h"
#include "cli/summary.h"
#include "runs/export_rows.h"
#include "runs/junit.h"
#include "runs/run_engine.h"

namespace lumora::cli {
namespace {

using namespace std::chrono_literals;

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

void catch_interrupts() {
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

std::optional<std::string> from_environment(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// What the run is made of, whichever way it was named.
struct Prepared {
  runs::RunFile file;
  runs::Values values;
  json studio_state;
  std::optional<std::string> scenario_id;
  std::string source;  // the run file's path, or the scenario's name
};

json studio_state_of(const runs::RunFile& f, const runs::RunSpec& spec) {
  json variants = json::array();
  for (const auto& p : f.prompts) variants.push_back(json{{"id", p.id}, {"label", p.label}, {"text", p.text}});
  json models = json::array();
  for (const auto& m : spec.models) models.push_back(json{{"providerType", m.provider_id}, {"modelId", m.model_id}});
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

Result<runs::RunSpec> build_spec(Core& core, const Prepared& p) {
  LU_ASSIGN_OR_RETURN(auto resolver, ModelResolver::load(core, from_environment));
  runs::RunSpec spec;
  spec.prompts = p.file.prompts;
  std::set<std::string> keys;
  for (const auto& name : p.file.models) {
    auto model = resolver.resolve(name.text);
    if (!model) return fail(name.place + ": " + model.error());
    if (!keys.insert(model->model_key).second) return fail(name.place + ": \"" + name.text + "\" is named twice");
    spec.models.push_back(std::move(*model));
  }
  for (std::size_t i = 0; i < p.file.rules.size(); ++i) {
    const json& rule = p.file.rules[i];
    if (rule.value("type", "") != "judge") continue;
    const std::string judge = rule.value("judgeModel", "");
    if (judge.empty() || spec.judges.contains(judge)) continue;
    auto model = resolver.resolve(judge);
    if (!model) return fail(p.source + ": rules[" + std::to_string(i) + "].judgeModel: " + model.error());
    spec.judges.emplace(judge, std::move(*model));
  }
  spec.rows = p.file.tests.rows;
  spec.values = p.values;
  spec.rules = p.file.rules;
  spec.parameters = p.file.parameters;
  spec.repeat = p.file.repeat;
  return spec;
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
  if (p.file.batch) {
    return fail(p.source + ": batch: this version runs every call live; leave batch out or set it to false");
  }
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

}  // namespace

int run_command(const Options& o) {
  auto core = Core::open(o);
  if (!core) {
    std::cerr << "lumora: " << core.error() << "\n";
    return kExitUsage;
  }
  auto prepared = prepare(**core, o);
  if (!prepared) {
    std::cerr << "lumora: " << prepared.error() << "\n";
    return kExitUsage;
  }
  if (!o.output.empty()) {
    if (auto format = runs::export_format_of(o.output); !format) {
      std::cerr << "lumora: " << format.error() << "\n";
      return kExitUsage;
    }
  }
  auto spec = build_spec(**core, *prepared);
  if (!spec) {
    std::cerr << "lumora: " << spec.error() << "\n";
    return kExitUsage;
  }
  if (prepared->studio_state.is_null()) prepared->studio_state = studio_state_of(prepared->file, *spec);

  std::vector<runs::CellResult> cells = runs::plan_cells(*spec);
  const std::string run_id = new_uuid();
  std::optional<HistorySink> history;
  if (!o.no_history) history.emplace(**core, run_id, prepared->studio_state, prepared->scenario_id);

  AppState& state = (*core)->state();
  auto pool = std::make_shared<TaskPool>(TaskPool::bound_for_open_files());
  runs::RunEngine engine({state.calls, *state.http, state.settings,
                          [pool](std::function<void()> task) { return pool->post(std::move(task)); }});

  catch_interrupts();
  std::atomic<std::size_t> done{0};
  std::atomic<std::size_t> failed{0};
  std::atomic<bool> finished{false};
  // Cost so far and whether it reached the budget; the ticker stops the run,
  // since stopping from inside a cell's report could wait on that report.
  std::mutex spent_mu;
  double spent = 0;
  std::atomic<bool> over_budget{false};
  Progress progress(stderr, isatty(STDERR_FILENO) == 1, cells.size());
  std::cerr << "lumora: " << cells.size() << " call" << (cells.size() == 1 ? "" : "s") << " ("
            << prepared->file.prompts.size() << " prompt(s) × " << spec->models.size() << " model(s)"
            << (spec->rows.empty() ? "" : " × " + std::to_string(spec->rows.size()) + " row(s)")
            << (spec->repeat > 1 ? " × " + std::to_string(spec->repeat) + " samples" : "") << ")\n";

  const auto started = std::chrono::steady_clock::now();
  std::thread ticker([&] {
    auto last_flush = std::chrono::steady_clock::now();
    while (!finished.load()) {
      std::this_thread::sleep_for(100ms);
      if (g_interrupts.load() > 0 && !engine.stopped()) {
        std::cerr << "\nlumora: stopping; writing what has answered (Ctrl+C again to leave at once)\n";
        engine.stop();
      }
      if (over_budget.load() && !engine.stopped()) {
        std::cerr << "\nlumora: Budget reached: $" << spent << " of $" << *prepared->file.budget << "; stopping\n";
        engine.stop();
      }
      progress.show(done.load(), failed.load());
      if (history && std::chrono::steady_clock::now() - last_flush >= 1s) {
        history->flush(false);
        last_flush = std::chrono::steady_clock::now();
      }
    }
  });
  engine.run(*spec, cells, [&](std::size_t i) {
    if (cells[i].status == "failed") failed.fetch_add(1);
    if (history) history->add(cells[i], i);
    if (prepared->file.budget) {
      std::lock_guard lock(spent_mu);
      spent += cells[i].cost_usd.value_or(0) + cells[i].judge_cost_usd.value_or(0);
      if (spent >= *prepared->file.budget) over_budget.store(true);
    }
    done.fetch_add(1);
  });
  finished.store(true);
  ticker.join();
  const bool interrupted = engine.stopped() && !over_budget.load();
  progress.finish(done.load(), failed.load());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  if (history) {
    history->flush(engine.stopped());
    if (auto e = history->first_error()) std::cerr << "lumora: History: " << *e << "\n";
  }
  std::cout << summary_table(cells);
  std::cout.flush();
  if (auto w = write_reports(o, *prepared, cells, run_id, seconds); !w) {
    std::cerr << "lumora: " << w.error() << "\n";
    return kExitUsage;
  }
  if (history && !history->first_error()) std::cerr << "lumora: recorded in History as " << run_id << "\n";
  return exit_status(cells, interrupted);
}

}  // namespace lumora::cli

#include "cli/batch_run.h"

#include <chrono>
#include <iostream>
#include <map>
#include <thread>

#include "base/ids.h"
#include "cli/summary.h"
#include "runs/batch_service.h"
#include "runs/members.h"

namespace lumora::cli {

using runs::text_member;

namespace {

using namespace std::chrono_literals;

std::string cell_key(const std::string& variant, const std::string& model, const std::optional<std::string>& row,
                     std::optional<std::uint64_t> sample) {
  return variant + "\n" + model + "\n" + row.value_or("") + "\n" + (sample ? std::to_string(*sample) : "");
}

std::optional<std::uint64_t> count(const json& r, const char* key) {
  auto it = r.find(key);
  return it != r.end() && it->is_number_unsigned() ? std::optional(it->get<std::uint64_t>()) : std::nullopt;
}

// A History result back into its planned cell.
void fill_from_history(runs::CellResult& c, const json& r) {
  c.status = text_member(r, "status");
  c.output_text = text_member(r, "output_text");
  c.error = text_member(r, "error");
  c.latency_ms = count(r, "latency_ms");
  if (const json usage = r.value("usage", json()); usage.is_object()) {
    c.usage = runs::CellUsage{usage.value("inputTokens", std::uint64_t{0}), usage.value("outputTokens", std::uint64_t{0})};
  }
  if (auto cost = r.find("cost_usd"); cost != r.end() && cost->is_number()) c.cost_usd = cost->get<double>();
  if (const json eval = r.value("eval", json()); eval.is_object()) {
    runs::EvalOutcome outcome;
    outcome.passed = eval.value("passed", false);
    for (const auto& v : eval.value("results", json::array())) {
      if (!v.is_object()) continue;
      outcome.results.push_back({text_member(v, "name"), v.value("passed", false), text_member(v, "message")});
    }
    c.eval = std::move(outcome);
  }
}

// Judged rules name their judge by the key the batch service resolves.
std::vector<json> rules_for_service(const runs::RunSetup& setup) {
  std::vector<json> out = setup.rules;
  for (auto& rule : out) {
    auto judge = setup.judges.find(rule.value("judgeModel", ""));
    if (judge != setup.judges.end()) rule["judgeModel"] = judge->second.model_key;
  }
  return out;
}

Status saved_accounts_only(const runs::RunSetup& setup) {
  auto check = [](const runs::RunModel& m) -> Status {
    if (!m.target.lane.starts_with("env:")) return {};
    return fail("\"" + m.label + "\": a batch run goes through a provider saved in the data directory, whose key " +
                "is in its vault for the app and `lumora batch status` to poll later; add the provider in the app " +
                "or leave batch out");
  };
  for (const auto& m : setup.models) LU_TRY(check(m));
  for (const auto& [_, m] : setup.judges) LU_TRY(check(m));
  return {};
}

void print_jobs(std::ostream& out, const json& jobs) {
  for (const auto& j : jobs) {
    out << "  " << text_member(j, "jobId") << "  " << text_member(j, "kind") << " (" << text_member(j, "providerId")
        << ")  " << text_member(j, "state") << "  " << j.value("succeeded", 0) + j.value("failed", 0) << " of "
        << j.value("total", 0) << " done";
    if (j.value("failed", 0) > 0) out << ", " << j.value("failed", 0) << " failed";
    if (auto cost = j.find("costUsd"); cost != j.end() && cost->is_number()) out << ", $" << cost->get<double>();
    if (!text_member(j, "message").empty()) out << "  " << text_member(j, "message");
    out << "\n";
  }
}

}  // namespace

int run_as_batch(Core& core, const Options& o, const Prepared& p, const runs::RunSetup& setup,
                 std::vector<runs::CellResult> cells) {
  if (auto only = saved_accounts_only(setup); !only) {
    std::cerr << "lumora: " << p.source << ": " << only.error() << "\n";
    return kExitUsage;
  }
  AppState& state = core.state();
  runs::BatchRunInput input;
  input.run_id = new_uuid();
  input.started_at = now_iso();
  input.studio_state = p.studio_state;
  input.scenario_id = p.scenario_id;
  input.parameters = setup.parameters;
  if (!setup.rules.empty()) input.parameters["evaluators"] = rules_for_service(setup);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const auto& c = cells[i];
    runs::BatchCell b;
    b.position = i;
    b.provider_id = c.provider_id;
    b.model_id = c.model_id;
    b.variant_id = c.variant_id;
    b.prompt = c.prompt_compiled;
    b.row_id = c.row_id;
    b.row_index = c.row_index;
    b.row_values = c.row_values;
    b.sample = c.sample;
    input.cells.push_back(std::move(b));
  }
  const std::string run_id = input.run_id;
  const auto started = std::chrono::steady_clock::now();
  auto submitted = state.batches->submit(std::move(input));
  if (!submitted) {
    std::cerr << "lumora: batch: " << submitted.error() << "\n";
    return kExitCallsFailed;
  }
  std::cerr << "lumora: " << cells.size() << " calls submitted as batches (run " << run_id << ")";
  if (submitted->value("live", 0) > 0) std::cerr << ", " << submitted->value("live", 0) << " of them live";
  std::cerr << "\n";
  print_jobs(std::cerr, submitted->value("jobs", json::array()));
  if (o.detach) {
    std::cout << run_id << "\n";
    for (const auto& j : submitted->value("jobs", json::array())) std::cout << text_member(j, "jobId") << "\n";
    std::cerr << "lumora: `lumora batch status " << run_id << "` reports on them; the app polls them while it runs\n";
    return kExitPassed;
  }

  catch_interrupts();
  state.batches->start();
  bool cancelled = false;
  auto last_report = std::chrono::steady_clock::now();
  while (true) {
    auto finished = state.batches->run_finished(run_id);
    if (!finished) {
      std::cerr << "lumora: batch: " << finished.error() << "\n";
      return kExitCallsFailed;
    }
    if (*finished) break;
    if (interrupts() > 0 && !cancelled) {
      std::cerr << "lumora: cancelling the batches; writing what has answered\n";
      if (auto c = state.batches->cancel_run(run_id); !c) std::cerr << "lumora: cancel: " << c.error() << "\n";
      cancelled = true;
    }
    if (std::chrono::steady_clock::now() - last_report >= 10s) {
      if (auto jobs = state.batches->list(run_id)) print_jobs(std::cerr, *jobs);
      last_report = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(200ms);
  }
  if (auto jobs = state.batches->list(run_id)) print_jobs(std::cerr, *jobs);

  auto run = core.invoke("history_get", json{{"runId", run_id}});
  if (!run) {
    std::cerr << "lumora: History: " << run.error() << "\n";
    return kExitCallsFailed;
  }
  std::map<std::string, std::size_t> by_key;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const auto& c = cells[i];
    by_key.emplace(cell_key(c.variant_id, c.model_key, c.row_id,
                            c.sample ? std::optional<std::uint64_t>(*c.sample) : std::nullopt),
                   i);
  }
  for (const auto& r : run->value("results", json::array())) {
    std::optional<std::string> row = text_member(r, "row_id").empty() ? std::nullopt
                                                                       : std::optional(text_member(r, "row_id"));
    auto at = by_key.find(cell_key(text_member(r, "variant_id"), text_member(r, "model_key"), row, count(r, "sample")));
    if (at != by_key.end()) fill_from_history(cells[at->second], r);
  }
  for (auto& c : cells) {
    if (c.status.empty()) c.status = "stopped";
  }
  std::cout << summary_table(cells);
  std::cout.flush();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (auto w = write_reports(o, p, cells, run_id, seconds); !w) {
    std::cerr << "lumora: " << w.error() << "\n";
    return kExitUsage;
  }
  std::cerr << "lumora: recorded in History as " << run_id << "\n";
  return exit_status(cells, cancelled);
}

int batch_status_command(const Options& o) {
  auto core = Core::open(o);
  if (!core) {
    std::cerr << "lumora: " << core.error() << "\n";
    return kExitUsage;
  }
  auto& batches = *(*core)->state().batches;
  if (auto polled = batches.poll_now(); !polled) std::cerr << "lumora: poll: " << polled.error() << "\n";
  std::optional<std::string> run_id;
  if (!o.history_id.empty()) run_id = o.history_id;
  auto jobs = batches.list(run_id);
  if (!jobs) {
    std::cerr << "lumora: " << jobs.error() << "\n";
    return kExitUsage;
  }
  if (o.json) {
    std::cout << jobs->dump(2) << "\n";
    return kExitPassed;
  }
  if (jobs->empty()) std::cout << "No batch jobs.\n";
  print_jobs(std::cout, *jobs);
  if (run_id) {
    auto finished = batches.run_finished(*run_id);
    if (finished && *finished) std::cout << "Finished: lumora history show " << *run_id << "\n";
  }
  return kExitPassed;
}

}  // namespace lumora::cli

#include "commands/batch_commands.h"

#include <algorithm>

#include "runs/batch_service.h"

namespace lumora::commands {
namespace {

constexpr std::size_t kMaxCells = 100'000;
constexpr const char* kNoBatches = "Batch runs are not available";

struct StartArgs {
  runs::BatchRunInput input;
};

struct StartInput {
  runs::BatchRunInput run;
  json cells;
};

// One planned cell; the first problem goes to `problem`, naming the cell.
std::optional<runs::BatchCell> read_cell(const json& entry, std::size_t i, std::string& problem) {
  const std::string where = "cells[" + std::to_string(i) + "]";
  if (!entry.is_object()) {
    problem = "field '" + where + "': expected an object, got " + entry.type_name();
    return std::nullopt;
  }
  Fields f(entry);
  runs::BatchCell c;
  auto position = f.opt_uint("position");
  c.provider_id = f.str("providerId");
  c.model_id = f.str("modelId");
  c.variant_id = f.str("variantId");
  c.prompt = f.str("prompt");
  c.row_id = f.opt_str("rowId");
  auto row_index = f.opt_uint("rowIndex");
  json values = f.opt_any("rowValues");
  auto sample = f.opt_uint("sample");
  if (f.ok() && !position) problem = where + ": missing field 'position'";
  if (!f.ok()) problem = where + ": " + f.problem();
  if (problem.empty() && !values.is_null()) {
    if (!values.is_object() || !std::all_of(values.begin(), values.end(), [](const json& v) { return v.is_string(); })) {
      problem = where + ": field 'rowValues': expected an object of strings";
    }
  }
  if (problem.empty() && sample && *sample > INT32_MAX) problem = where + ": field 'sample': too large";
  if (!problem.empty()) return std::nullopt;
  c.position = *position;
  if (row_index) c.row_index = *row_index;
  if (values.is_object()) {
    for (const auto& [k, v] : values.items()) c.row_values.emplace_back(k, v.get<std::string>());
  }
  if (sample) c.sample = static_cast<int>(*sample);
  return c;
}

Result<StartArgs> decode_start(const Args& a) {
  LU_ASSIGN_OR_RETURN(auto in, a.record<StartInput>("input", [](Fields& f) {
    StartInput in;
    in.run.run_id = f.str("runId");
    in.run.started_at = f.str("startedAt");
    in.run.studio_state = f.any("studioState");
    in.run.scenario_id = f.opt_str("scenarioId");
    in.run.parameters = f.opt_any("parameters");
    in.cells = f.any("cells");
    return in;
  }));
  if (in.run.parameters.is_null()) in.run.parameters = json::object();
  if (!in.run.parameters.is_object()) return a.refuse("input", "field 'parameters': expected an object");
  if (!in.cells.is_array()) return a.refuse("input", "field 'cells': expected an array");
  if (in.cells.empty()) return a.refuse("input", "field 'cells': a batch run needs at least one cell");
  if (in.cells.size() > kMaxCells) {
    return a.refuse("input", "field 'cells': at most " + std::to_string(kMaxCells) + " cells in one batch run, got " +
                                 std::to_string(in.cells.size()));
  }
  std::string problem;
  in.run.cells.reserve(in.cells.size());
  for (std::size_t i = 0; i < in.cells.size(); ++i) {
    auto cell = read_cell(in.cells[i], i, problem);
    if (!cell) return a.refuse("input", problem);
    in.run.cells.push_back(std::move(*cell));
  }
  in.cells = nullptr;
  LU_ASSIGN_OR_RETURN(auto keep, a.opt_uint("keep"));
  if (keep) in.run.keep = std::max<std::uint64_t>(*keep, 1);
  return StartArgs{std::move(in.run)};
}

// A job in its documented member order.
json ordered_job(const json& job) {
  static constexpr const char* kMembers[] = {
      "jobId",       "runId",      "providerId", "kind",           "modelId", "remoteId", "state",   "total",
      "succeeded",   "failed",     "submittedAt", "expectedAt",    "nextPollAt", "pollIntervalMs", "costUsd",
      "message",     "settled"};
  std::string out;
  json_text::ObjectWriter w(out);
  for (const char* key : kMembers) {
    auto it = job.find(key);
    w.value(key, it == job.end() ? json(nullptr) : *it);
  }
  w.close();
  return json_text::raw(std::move(out));
}

json ordered_jobs(const json& jobs) {
  json out = json::array();
  for (const auto& j : jobs) out.push_back(ordered_job(j));
  return out;
}

Result<json> batch_run_start(AppState& state, StartArgs in) {
  if (!state.batches) return fail(kNoBatches);
  LU_ASSIGN_OR_RETURN(auto started, state.batches->submit(std::move(in.input)));
  std::string out;
  json_text::ObjectWriter w(out);
  w.value("runId", started["runId"]).value("jobs", ordered_jobs(started["jobs"])).value("live", started["live"]);
  w.close();
  return json_text::raw(std::move(out));
}

Result<json> batch_jobs_list(AppState& state, std::optional<std::string> run_id) {
  if (!state.batches) return fail(kNoBatches);
  LU_ASSIGN_OR_RETURN(auto jobs, state.batches->list(run_id));
  return ordered_jobs(jobs);
}

Result<json> batch_run_cancel(AppState& state, std::string run_id) {
  if (!state.batches) return fail(kNoBatches);
  LU_TRY(state.batches->cancel_run(run_id));
  return json(nullptr);
}

}  // namespace

std::vector<Command> batch_commands() {
  std::vector<Command> out;
  out.push_back(make_command("batch_run_start", CommandKind::Async, decode_start, batch_run_start));
  out.push_back(make_command("batch_jobs_list", CommandKind::Sync, [](const Args& a) { return a.opt_str("runId"); },
                             batch_jobs_list));
  out.push_back(make_command("batch_run_cancel", CommandKind::Async, [](const Args& a) { return a.str("runId"); },
                             batch_run_cancel));
  return out;
}

}  // namespace lumora::commands

#include "cli/history_sink.h"

#include "base/ids.h"
#include "runs/evaluators.h"

namespace lumora::cli {

json history_entry(const runs::CellResult& c, std::size_t position) {
  json e{{"modelKey", c.model_key},
         {"providerId", c.provider_id},
         {"modelId", c.model_id},
         {"status", c.status},
         {"assets", json::array()},
         {"position", position}};
  if (!c.variant_id.empty()) e["variantId"] = c.variant_id;
  if (c.status == "completed") {
    e["outputText"] = c.output_text;
  } else {
    e["error"] = c.error;
  }
  if (c.latency_ms) e["latencyMs"] = *c.latency_ms;
  if (c.usage) e["usage"] = json{{"inputTokens", c.usage->input_tokens}, {"outputTokens", c.usage->output_tokens}};
  if (c.cost_usd) e["costUsd"] = *c.cost_usd;
  if (c.eval) e["eval"] = runs::to_json(*c.eval);
  if (c.row_id) {
    e["rowId"] = *c.row_id;
    if (c.row_index) e["rowIndex"] = *c.row_index;
    json values = json::object();
    for (const auto& [k, v] : c.row_values) values[k] = v;
    e["rowValues"] = std::move(values);
  }
  if (c.sample) e["sample"] = *c.sample;
  return e;
}

HistorySink::HistorySink(Core& core, std::string run_id, json studio_state, std::optional<std::string> scenario_id)
    : core_(core),
      run_id_(std::move(run_id)),
      started_at_(now_iso()),
      scenario_id_(std::move(scenario_id)),
      studio_state_(std::move(studio_state)) {}

void HistorySink::add(const runs::CellResult& cell, std::size_t position) {
  if (cell.status != "completed" && cell.status != "failed") return;
  json entry = history_entry(cell, position);
  std::lock_guard lock(mu_);
  pending_.push_back(std::move(entry));
}

void HistorySink::flush(bool stopped) {
  std::lock_guard order(flush_mu_);
  json results = json::array();
  json state;
  {
    std::lock_guard lock(mu_);
    for (auto& e : pending_) results.push_back(std::move(e));
    pending_.clear();
    state = studio_state_.is_null() ? json::object() : studio_state_;
  }
  json input{{"runId", run_id_},   {"startedAt", started_at_}, {"endedAt", now_iso()},
             {"studioState", state}, {"stopped", stopped},     {"append", true},
             {"results", results}};
  if (scenario_id_) input["scenarioId"] = *scenario_id_;
  auto recorded = core_.invoke("history_record", json{{"input", std::move(input)}});
  std::lock_guard lock(mu_);
  if (recorded) {
    studio_state_ = nullptr;
  } else {
    // Kept for the next part: the database may only have been busy.
    std::vector<json> again(results.begin(), results.end());
    again.insert(again.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
    pending_ = std::move(again);
    if (!error_) error_ = recorded.error();
  }
}

std::optional<std::string> HistorySink::first_error() const {
  std::lock_guard lock(mu_);
  return error_;
}

}  // namespace lumora::cli

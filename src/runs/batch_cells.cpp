#include <chrono>

#include "base/ids.h"
#include "runs/batch_impl.h"
#include "runs/members.h"

namespace lumora::runs {

std::int64_t unix_ms_now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string iso_of_ms(std::int64_t unix_ms) {
  const std::int64_t seconds = unix_ms >= 0 ? unix_ms / 1000 : (unix_ms - 999) / 1000;
  const auto millis = static_cast<std::uint32_t>(unix_ms - seconds * 1000);
  return format_iso(seconds, millis * 1'000'000u);
}

std::string model_key_of(const BatchCell& cell) { return cell.provider_id + "::" + cell.model_id; }

json cell_json(const BatchCell& c) {
  json j{{"variantId", c.variant_id},
         {"providerId", c.provider_id},
         {"modelId", c.model_id},
         {"modelKey", model_key_of(c)},
         {"prompt", c.prompt}};
  if (c.row_id) j["rowId"] = *c.row_id;
  if (c.row_index) j["rowIndex"] = *c.row_index;
  if (!c.row_values.empty() || c.row_id) {
    json values = json::object();
    for (const auto& [k, v] : c.row_values) values[k] = v;
    j["rowValues"] = std::move(values);
  }
  if (c.sample) j["sample"] = *c.sample;
  return j;
}

Values values_of(const json& cell) {
  Values out;
  auto it = cell.find("rowValues");
  if (it == cell.end() || !it->is_object()) return out;
  for (const auto& [k, v] : it->items()) {
    if (v.is_string()) out.emplace_back(k, v.get<std::string>());
  }
  return out;
}

db::HistoryResult result_base(const json& cell, std::uint64_t position) {
  db::HistoryResult r;
  if (auto variant = text_member(cell, "variantId"); !variant.empty()) r.variant_id = std::move(variant);
  r.provider_id = text_member(cell, "providerId");
  r.model_id = text_member(cell, "modelId");
  r.model_key = text_member(cell, "modelKey");
  if (cell.contains("rowId")) r.row_id = text_member(cell, "rowId");
  r.row_index = count_member(cell, "rowIndex");
  if (r.row_id) {
    auto it = cell.find("rowValues");
    r.row_values = it != cell.end() && it->is_object() ? *it : json::object();
  }
  r.sample = count_member(cell, "sample");
  r.assets = json::array();
  r.position = position;
  return r;
}

json job_json(const db::BatchJob& j) {
  auto opt = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  return json{{"jobId", j.id},
              {"runId", j.run_id},
              {"providerId", j.provider_id},
              {"kind", j.kind},
              {"modelId", opt(j.model_id)},
              {"remoteId", opt(j.remote_id)},
              {"state", j.state},
              {"total", j.total},
              {"succeeded", j.succeeded},
              {"failed", j.failed},
              {"submittedAt", opt(j.submitted_at)},
              {"expectedAt", opt(j.expected_at)},
              {"nextPollAt", j.next_poll_at && !j.settled ? json(iso_of_ms(*j.next_poll_at)) : json(nullptr)},
              {"pollIntervalMs", j.poll_interval_ms},
              {"costUsd", j.cost_usd ? json(*j.cost_usd) : json(nullptr)},
              {"message", j.message},
              {"settled", j.settled}};
}

}  // namespace lumora::runs

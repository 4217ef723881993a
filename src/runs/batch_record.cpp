#include <condition_variable>
#include <unordered_map>
#include <unordered_set>

#include "runs/batch_impl.h"
#include "runs/members.h"

namespace lumora::runs {

namespace {

constexpr const char* kProviderFailed = "The provider reported a failure for this request";

// Saved-model prices of one job's models, read once per collection.
struct Pricing {
  double factor = 1.0;
  std::map<std::string, std::optional<db::ModelPrices>> by_model;

  std::optional<double> cost(const db::HistoryResult& r) const {
    auto it = by_model.find(r.model_id);
    if (it == by_model.end() || !it->second || !r.input_tokens || !r.output_tokens) return std::nullopt;
    return (*r.input_tokens * it->second->input + *r.output_tokens * it->second->output) / 1e6 * factor;
  }
};

Status read_prices(sqlite3* db, const std::string& provider_id, const std::vector<db::BatchItemRow>& items,
                   Pricing& pricing) {
  for (const auto& item : items) {
    const std::string model = item.cell.value("modelId", std::string());
    if (pricing.by_model.count(model)) continue;
    LU_ASSIGN_OR_RETURN(auto prices, db::saved_model_prices(db, provider_id, model));
    pricing.by_model.emplace(model, prices);
  }
  return {};
}

json answer_json(const db::HistoryResult& r) {
  json a{{"text", r.output_text.value_or("")}};
  if (r.input_tokens && r.output_tokens) {
    a["inputTokens"] = *r.input_tokens;
    a["outputTokens"] = *r.output_tokens;
  }
  return a;
}

// What is written of a part: results and item changes, kept to the items
// still in `from` when the lock is taken (a cancel may have settled others).
struct Part {
  std::vector<db::HistoryResult> results;
  std::vector<db::BatchItemChange> changes;  // the first results.size() belong to results, in order
};

Status write_part(BatchService::Impl& impl, const db::BatchJob& job, const std::string& from, Part part) {
  if (part.changes.empty()) return {};
  LU_ASSIGN_OR_RETURN(auto guard, impl.env.db.lock());
  std::vector<std::string> ids;
  ids.reserve(part.changes.size());
  for (const auto& c : part.changes) ids.push_back(c.custom_id);
  LU_ASSIGN_OR_RETURN(auto still, db::batch_items_with_ids(guard.db(), job.id, ids, from));
  std::unordered_set<std::string> open;
  for (const auto& item : still) open.insert(item.custom_id);
  std::vector<db::HistoryResult> results;
  std::vector<db::BatchItemChange> changes;
  for (std::size_t i = 0; i < part.changes.size(); ++i) {
    if (!open.count(part.changes[i].custom_id)) continue;
    if (i < part.results.size()) results.push_back(std::move(part.results[i]));
    changes.push_back(std::move(part.changes[i]));
  }
  if (changes.empty()) return {};
  // History first: should the item update not follow, the next pass records
  // the same positions again, which replaces rather than repeats them.
  if (!results.empty()) LU_TRY(impl.append_locked(guard, job.run_id, results));
  LU_TRY(db::change_batch_items(guard.db(), job.id, from, changes));
  return {};
}


// One part of the provider's results: answers without judged rules go to
// History; the others wait in the database for their judges.
Status map_part(BatchService::Impl& impl, const db::BatchJob& job, std::vector<provider_http::BatchItemResult>& got,
                Pricing& pricing) {
  std::vector<std::string> ids;
  ids.reserve(got.size());
  for (const auto& r : got) ids.push_back(r.custom_id);
  std::vector<db::BatchItemRow> items;
  {
    LU_ASSIGN_OR_RETURN(auto guard, impl.env.db.lock());
    LU_ASSIGN_OR_RETURN(items, db::batch_items_with_ids(guard.db(), job.id, ids, "pending"));
    LU_TRY(read_prices(guard.db(), job.provider_id, items, pricing));
  }
  std::unordered_map<std::string, const db::BatchItemRow*> by_id;
  for (const auto& item : items) by_id.emplace(item.custom_id, &item);
  const auto rules = rules_of(job.parameters);
  Part recorded;
  std::vector<db::BatchItemChange> waiting;
  for (auto& r : got) {
    auto it = by_id.find(r.custom_id);
    if (it == by_id.end()) continue;  // unknown, or recorded by an earlier pass
    const db::BatchItemRow& item = *it->second;
    db::HistoryResult res = result_base(item.cell, item.position);
    if (!r.ok) {
      res.status = "failed";
      res.error = r.error.empty() ? kProviderFailed : r.error;
      recorded.results.push_back(std::move(res));
      recorded.changes.push_back({r.custom_id, "failed", nullptr, std::nullopt});
      continue;
    }
    res.status = "completed";
    res.output_text = std::move(r.text);
    if (r.usage) {
      res.input_tokens = r.usage->input;
      res.output_tokens = r.usage->output;
    }
    res.cost_usd = pricing.cost(res);
    const Values values = values_of(item.cell);
    if (auto outcome = evaluate(*res.output_text, rules, values)) {
      if (!judge_requests(*outcome, rules, values).empty()) {
        waiting.push_back({r.custom_id, "judging", answer_json(res), std::nullopt});
        continue;
      }
      res.eval = to_json(*outcome);
    }
    recorded.changes.push_back({r.custom_id, "done", nullptr, res.cost_usd});
    recorded.results.push_back(std::move(res));
  }
  for (auto& w : waiting) recorded.changes.push_back(std::move(w));
  return write_part(impl, job, "pending", std::move(recorded));
}


// Answers waiting for their judges, a part at a time: the judges of a part
// are asked together and the part is recorded once all have answered.
Status judge_waiting(BatchService::Impl& impl, const db::BatchJob& job, Pricing& pricing) {
  std::optional<std::uint64_t> after;
  while (!impl.is_stopping() && !impl.run_cancelled(job.run_id)) {
    std::vector<db::BatchItemRow> items;
    {
      LU_ASSIGN_OR_RETURN(auto guard, impl.env.db.lock());
      LU_ASSIGN_OR_RETURN(items, db::batch_items_in_state(guard.db(), job.id, "judging", after, kJudgePart));
      LU_TRY(read_prices(guard.db(), job.provider_id, items, pricing));
    }
    if (items.empty()) break;
    after = items.back().position;
    struct Latch {
      std::mutex mu;
      std::condition_variable cv;
      std::size_t left = 0;
    };
    auto latch = std::make_shared<Latch>();
    latch->left = items.size();
    std::vector<std::shared_ptr<Graded>> graded;
    for (const auto& item : items) {
      auto g = std::make_shared<Graded>();
      g->custom_id = item.custom_id;
      g->values = values_of(item.cell);
      g->result = result_base(item.cell, item.position);
      g->result.status = "completed";
      g->result.output_text = item.answer.value("text", std::string());
      g->result.input_tokens = count_member(item.answer, "inputTokens");
      g->result.output_tokens = count_member(item.answer, "outputTokens");
      g->result.cost_usd = pricing.cost(g->result);
      graded.push_back(g);
      impl.grade(job.run_id, job.parameters, g, [latch] {
        std::lock_guard lock(latch->mu);
        if (--latch->left == 0) latch->cv.notify_all();
      });
    }
    {
      std::unique_lock lock(latch->mu);
      latch->cv.wait(lock, [&] { return latch->left == 0; });
    }
    // Judges stopped by closing the app are asked again on the next start.
    if (impl.is_stopping()) break;
    Part part;
    for (auto& g : graded) {
      part.changes.push_back({g->custom_id, "done", nullptr, g->result.cost_usd});
      part.results.push_back(std::move(g->result));
    }
    LU_TRY(write_part(impl, job, "judging", std::move(part)));
    impl.emit_job(job.id);
  }
  return {};
}

}  // namespace

Status BatchService::Impl::collect(const db::BatchJob& job, const provider_http::BatchTarget& target,
                                   const provider_http::BatchStatus& status) {
  Pricing pricing;
  pricing.factor = backend.limits(job.kind).price_factor;
  std::vector<provider_http::BatchItemResult> part;
  part.reserve(kRecordPart);
  Status first_error;
  auto flush = [&] {
    if (part.empty()) return;
    if (auto mapped = map_part(*this, job, part, pricing); !mapped && first_error.ok()) first_error = mapped;
    part.clear();
    emit_job(job.id);
  };
  // A stop cannot end the provider's stream early; what is left of it drains unread.
  Status streamed = backend.results(target, *job.remote_id, status, [&](provider_http::BatchItemResult r) {
    if (is_stopping() || run_cancelled(job.run_id)) return;
    part.push_back(std::move(r));
    if (part.size() >= kRecordPart) flush();
  });
  flush();
  LU_TRY(streamed);
  LU_TRY(first_error);
  return judge_waiting(*this, job, pricing);
}

Status BatchService::Impl::fail_items(const db::BatchJob& job, const std::string& from, const std::string& to,
                                      const std::string& error) {
  while (true) {
    std::vector<db::BatchItemRow> items;
    {
      LU_ASSIGN_OR_RETURN(auto guard, env.db.lock());
      LU_ASSIGN_OR_RETURN(items, db::batch_items_in_state(guard.db(), job.id, from, std::nullopt, kRecordPart));
    }
    if (items.empty()) break;
    Part part;
    for (const auto& item : items) {
      auto r = result_base(item.cell, item.position);
      r.status = "failed";
      r.error = error;
      part.results.push_back(std::move(r));
      part.changes.push_back({item.custom_id, to, nullptr, std::nullopt});
    }
    LU_TRY(write_part(*this, job, from, std::move(part)));
  }
  emit_job(job.id);
  return {};
}

}  // namespace lumora::runs

#include <filesystem>
#include <set>

#include "base/ids.h"
#include "calls/chat_call.h"
#include "db/history_media.h"
#include "runs/batch_impl.h"
#include "runs/members.h"

namespace lumora::runs {

namespace {

constexpr std::int64_t kWindowMs = 24LL * 60 * 60 * 1000;
// Room for what a provider wraps around each request (ids, method, url).
constexpr std::size_t kItemOverhead = 256;

struct Group {
  std::string provider_id;
  std::optional<std::string> model_id;
  std::vector<const BatchCell*> cells;
};

// Runs the trimming of History removed: their media folders go too. A link
// in place of the history folder is never followed.
void remove_run_media(const std::filesystem::path& data_dir, const std::vector<std::string>& ids) {
  namespace fs = std::filesystem;
  const fs::path root = data_dir / "downloads" / "history";
  std::error_code ec;
  auto st = fs::symlink_status(root, ec);
  if (ec || st.type() != fs::file_type::directory) return;
  for (const auto& id : ids) {
    if (db::valid_run_id(id)) fs::remove_all(root / id, ec);
  }
}

json user_messages(const std::string& prompt) { return json::array({json{{"role", "user"}, {"content", prompt}}}); }

// Parts of at most the service's items and bytes; a request larger than the
// byte limit goes alone, for the provider to refuse.
std::vector<std::vector<const BatchCell*>> split(const std::vector<const BatchCell*>& cells, const BatchLimits& limits,
                                                 std::size_t parameter_bytes) {
  const std::size_t max_items = limits.max_items ? limits.max_items : SIZE_MAX;
  const std::size_t max_bytes = limits.max_bytes ? limits.max_bytes : SIZE_MAX;
  std::vector<std::vector<const BatchCell*>> parts;
  std::size_t bytes = 0;
  for (const BatchCell* c : cells) {
    const std::size_t size =
        json_text::to_text(json(c->prompt)).size() + c->model_id.size() + parameter_bytes + kItemOverhead;
    if (parts.empty() || parts.back().size() >= max_items || bytes + size > max_bytes) {
      parts.emplace_back();
      bytes = 0;
    }
    parts.back().push_back(c);
    bytes += size;
  }
  return parts;
}

}  // namespace

Result<json> BatchService::Impl::submit(BatchRunInput in) {
  if (!db::valid_run_id(in.run_id)) return fail("runId: expected 1 to 64 of A-Z a-z 0-9 - _");
  if (in.cells.empty()) return fail("A batch run needs at least one cell");
  if (is_stopping()) return fail("Batch runs are shutting down");
  {
    std::set<std::size_t> positions;
    for (const auto& c : in.cells) {
      if (!positions.insert(c.position).second) {
        return fail("cells: position " + std::to_string(c.position) + " appears twice");
      }
    }
  }

  // The run's record comes first: every later part appends to it.
  std::vector<std::string> removed;
  {
    db::HistoryRun run;
    run.id = in.run_id;
    run.started_at = in.started_at;
    run.ended_at = now_iso();
    run.studio_state = std::move(in.studio_state);
    run.scenario_id = in.scenario_id;
    run.append = true;
    LU_ASSIGN_OR_RETURN(auto guard, env.db.lock());
    LU_ASSIGN_OR_RETURN(removed, db::record_run(guard.db(), run, std::max<std::uint64_t>(in.keep, 1), run.ended_at));
  }
  remove_run_media(env.data_dir, removed);

  // Every account's kind and key in one short lock scope.
  std::map<std::string, db::ProviderAccess> accounts;
  std::map<std::string, std::string> refused;
  {
    LU_ASSIGN_OR_RETURN(auto guard, env.db.lock());
    for (const auto& c : in.cells) {
      if (accounts.count(c.provider_id) || refused.count(c.provider_id)) continue;
      auto access = db::read_provider_access(guard, env.data_dir, c.provider_id);
      if (access) {
        accounts.emplace(c.provider_id, std::move(*access));
      } else {
        refused.emplace(c.provider_id, access.error());
      }
    }
  }

  std::map<std::pair<std::string, std::string>, Group> groups;
  std::vector<const BatchCell*> live;
  std::vector<db::HistoryResult> failed;
  for (const auto& c : in.cells) {
    if (auto no = refused.find(c.provider_id); no != refused.end()) {
      auto r = result_base(cell_json(c), c.position);
      r.status = "failed";
      r.error = no->second;
      failed.push_back(std::move(r));
      continue;
    }
    const BatchLimits limits = backend.limits(accounts.at(c.provider_id).kind);
    if (!limits.service) {
      live.push_back(&c);
      continue;
    }
    const std::string model = limits.per_model ? c.model_id : std::string();
    Group& g = groups[{c.provider_id, model}];
    g.provider_id = c.provider_id;
    if (limits.per_model) g.model_id = c.model_id;
    g.cells.push_back(&c);
  }
  for (std::size_t at = 0; at < failed.size(); at += kRecordPart) {
    const auto end = failed.begin() + static_cast<std::ptrdiff_t>(std::min(failed.size(), at + kRecordPart));
    LU_TRY(append(in.run_id, std::vector<db::HistoryResult>(failed.begin() + static_cast<std::ptrdiff_t>(at), end)));
  }

  const std::size_t parameter_bytes = json_text::to_text(in.parameters).size();
  for (auto& [key, group] : groups) {
    const db::ProviderAccess& access = accounts.at(group.provider_id);
    const BatchLimits limits = backend.limits(access.kind);
    const provider_http::BatchTarget target{access.kind, access.key.value_or(""), access.base_url};
    for (auto& part : split(group.cells, limits, parameter_bytes)) {
      if (is_stopping() || run_cancelled(in.run_id)) break;
      db::BatchJob job;
      job.id = new_uuid();
      job.run_id = in.run_id;
      job.provider_id = group.provider_id;
      job.kind = access.kind;
      job.model_id = group.model_id;
      job.total = part.size();
      job.parameters = in.parameters;
      job.created_at = job.updated_at = now_iso();
      std::vector<db::BatchItemRow> rows;
      std::vector<provider_http::BatchItem> items;
      rows.reserve(part.size());
      items.reserve(part.size());
      for (const BatchCell* c : part) {
        const std::string custom_id = "c" + std::to_string(c->position);
        rows.push_back(db::BatchItemRow{custom_id, c->position, cell_json(*c), "pending", nullptr});
        items.push_back(provider_http::BatchItem{custom_id, c->model_id, user_messages(c->prompt), in.parameters});
      }
      {
        std::lock_guard lock(mu);
        submitting.insert(job.id);
      }
      // Stored before it is sent, so a batch the provider accepted is never unknown here.
      Status stored = [&]() -> Status {
        LU_ASSIGN_OR_RETURN(auto guard, env.db.lock());
        return db::insert_batch_job(guard.db(), job, rows);
      }();
      rows.clear();
      if (!stored) {
        {
          std::lock_guard lock(mu);
          submitting.erase(job.id);
        }
        std::vector<db::HistoryResult> lost;
        for (const BatchCell* c : part) {
          auto r = result_base(cell_json(*c), c->position);
          r.status = "failed";
          r.error = "Could not store the batch: " + stored.error();
          lost.push_back(std::move(r));
        }
        (void)append(in.run_id, lost);
        continue;
      }
      auto sent = backend.submit(target, items);
      items.clear();
      {
        std::lock_guard lock(mu);
        submitting.erase(job.id);
      }
      const std::int64_t now = unix_ms_now();
      if (sent) {
        job.remote_id = *sent;
        job.submitted_at = iso_of_ms(now);
        job.expected_at = iso_of_ms(now + kWindowMs);
        job.poll_interval_ms = env.timing.first_poll.count();
        job.next_poll_at = now + job.poll_interval_ms;
        bool open = false;
        if (auto guard = env.db.lock(); guard) {
          auto updated = db::update_batch_job(guard->db(), job);
          open = updated && *updated;
        }
        // Cancelled while it was being sent: the provider's copy goes too.
        if (!open && run_cancelled(in.run_id)) (void)backend.cancel(target, *sent);
      } else {
        job.state = std::string(provider_http::batch_state_name(provider_http::BatchState::Failed));
        job.message = sent.error();
        if (auto guard = env.db.lock(); guard) (void)db::update_batch_job(guard->db(), job);
        (void)fail_items(job, "pending", "failed", job.message);
        job.settled = true;
        if (auto guard = env.db.lock(); guard) (void)db::update_batch_job(guard->db(), job);
      }
      emit_job(job.id);
    }
  }

  for (const BatchCell* c : live) run_live(in.run_id, in.parameters, cell_json(*c), c->position, accounts.at(c->provider_id));
  kick();

  json jobs = json::array();
  {
    LU_ASSIGN_OR_RETURN(auto guard, env.db.lock());
    LU_ASSIGN_OR_RETURN(auto rows, db::list_batch_jobs(guard.db(), in.run_id));
    for (const auto& j : rows) jobs.push_back(job_json(j));
  }
  return json{{"runId", in.run_id}, {"jobs", std::move(jobs)}, {"live", live.size()}};
}

void BatchService::Impl::run_live(const std::string& run_id, const json& parameters, const json& cell,
                                  std::uint64_t position, const db::ProviderAccess& access) {
  {
    std::lock_guard lock(mu);
    ++live_left[run_id];
  }
  auto token = call_started(run_id);
  provider_http::ChatInput chat;
  chat.model_id = cell.value("modelId", std::string());
  chat.messages = user_messages(cell.value("prompt", std::string()));
  chat.parameters = parameters;
  chat.base_url = access.base_url;
  chat.cancel = token;
  const std::string provider_id = cell.value("providerId", std::string());
  calls::ChatTarget target{provider_id, access.kind, access.key, access.max_parallel_requests, access.max_attempts};
  auto self = shared_from_this();
  auto ended = [self, run_id, token] {
    {
      std::lock_guard lock(self->mu);
      if (auto it = self->live_left.find(run_id); it != self->live_left.end() && --it->second == 0) {
        self->live_left.erase(it);
      }
    }
    self->call_ended(run_id, token);
  };
  calls::ChatCallbacks callbacks;
  callbacks.done = [self, run_id, parameters, cell, position, ended](Result<json> reply) {
    auto g = std::make_shared<Graded>();
    g->result = result_base(cell, position);
    g->values = values_of(cell);
    if (!reply) {
      const bool stopped = reply.error() == http::kStopped;
      // Closing the app ends the call unanswered; it is not a failure of the cell.
      if (stopped && self->is_stopping() && !self->run_cancelled(run_id)) return ended();
      g->result.status = "failed";
      g->result.error = stopped && self->run_cancelled(run_id) ? kCancelled : reply.error();
    } else {
      g->result.status = "completed";
      g->result.output_text = reply->value("text", std::string());
      g->result.latency_ms = count_member(*reply, "latency_ms");
      if (auto u = reply->find("usage"); u != reply->end() && u->is_object()) {
        g->result.input_tokens = count_member(*u, "inputTokens");
        g->result.output_tokens = count_member(*u, "outputTokens");
      }
    }
    self->grade(run_id, parameters, g, [self, run_id, g, ended] {
      if (auto guard = self->env.db.lock(); guard) {
        auto& r = g->result;
        if (r.input_tokens && r.output_tokens) {
          auto prices = db::saved_model_prices(guard->db(), r.provider_id, r.model_id);
          if (prices && *prices) {
            r.cost_usd = (*r.input_tokens * (*prices)->input + *r.output_tokens * (*prices)->output) / 1e6;
          }
        }
        (void)self->append_locked(*guard, run_id, {r});
      }
      ended();
    });
  };
  calls::submit_chat(env.scheduler, env.client, env.settings, std::move(target), std::move(chat),
                     std::move(callbacks), env.executor);
}

}  // namespace lumora::runs

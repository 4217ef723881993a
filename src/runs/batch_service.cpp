#include "runs/batch_service.h"

#include "base/allocator.h"
#include "base/ids.h"
#include "runs/batch_impl.h"

namespace lumora::runs {

namespace {

// Runs of at least this many cells hand their freed heap back once submitted.
constexpr std::size_t kLargeSubmit = 10'000;

// Runs recorded in parts after the first are never trimmed by it.
constexpr std::uint64_t kKeepAll = UINT64_MAX;

BatchBackend complete(BatchBackend b, const http::Client& client, const BuildSettings& settings) {
  if (b.submit && b.status && b.results && b.cancel && b.limits) return b;
  BatchBackend real = provider_batch_backend(client, settings);
  if (!b.submit) b.submit = std::move(real.submit);
  if (!b.status) b.status = std::move(real.status);
  if (!b.results) b.results = std::move(real.results);
  if (!b.cancel) b.cancel = std::move(real.cancel);
  if (!b.limits) b.limits = std::move(real.limits);
  return b;
}

}  // namespace

BatchService::Impl::Impl(Env e) : env(std::move(e)), backend(complete(env.backend, env.client, env.settings)) {}

bool BatchService::Impl::is_stopping() {
  std::lock_guard lock(mu);
  return stopping;
}

bool BatchService::Impl::run_cancelled(const std::string& run_id) {
  std::lock_guard lock(mu);
  return cancelled_runs.count(run_id) > 0;
}

std::shared_ptr<http::Cancellation> BatchService::Impl::call_started(const std::string& run_id) {
  auto token = std::make_shared<http::Cancellation>();
  std::lock_guard lock(mu);
  if (stopping || cancelled_runs.count(run_id)) token->cancel();
  tokens[run_id].insert(token);
  ++in_flight;
  return token;
}

void BatchService::Impl::call_ended(const std::string& run_id, const std::shared_ptr<http::Cancellation>& token) {
  std::lock_guard lock(mu);
  if (auto it = tokens.find(run_id); it != tokens.end()) {
    it->second.erase(token);
    if (it->second.empty()) tokens.erase(it);
  }
  if (--in_flight == 0) calls_end.notify_all();
}

void BatchService::Impl::kick() {
  {
    std::lock_guard lock(mu);
    kicked = true;
  }
  wake.notify_all();
}

void BatchService::Impl::emit_job(const db::BatchJob& job) {
  if (env.emit) env.emit("batch_job_update", job_json(job));
}

void BatchService::Impl::emit_job(const std::string& job_id) {
  if (!env.emit) return;
  std::optional<db::BatchJob> job;
  {
    auto guard = env.db.lock();
    if (!guard) return;
    auto read = db::read_batch_job(guard->db(), job_id);
    if (!read) return;
    job = std::move(*read);
  }
  if (job) emit_job(*job);
}

Status BatchService::Impl::append_locked(const DbLock::Guard& guard, const std::string& run_id,
                                         const std::vector<db::HistoryResult>& results) {
  bool stopped = run_cancelled(run_id);
  if (!stopped) {
    LU_ASSIGN_OR_RETURN(stopped, db::batch_run_stopped(guard.db(), run_id));
  }
  db::HistoryRun run;
  run.id = run_id;
  const std::string now = now_iso();
  run.started_at = now;  // kept from the first part unless the record was deleted meanwhile
  run.ended_at = now;
  run.studio_state = json::object();
  run.stopped = stopped;
  run.append = true;
  run.results = results;
  LU_TRY(db::record_run(guard.db(), run, kKeepAll, now));
  return {};
}

Status BatchService::Impl::append(const std::string& run_id, const std::vector<db::HistoryResult>& results) {
  LU_ASSIGN_OR_RETURN(auto guard, env.db.lock());
  return append_locked(guard, run_id, results);
}

Status BatchService::Impl::cancel_run(const std::string& run_id) {
  std::vector<std::shared_ptr<http::Cancellation>> live;
  {
    std::lock_guard lock(mu);
    cancelled_runs.insert(run_id);
    if (auto it = tokens.find(run_id); it != tokens.end()) live.assign(it->second.begin(), it->second.end());
  }
  for (auto& t : live) t->cancel();
  env.scheduler.stop_cancelled();

  std::vector<db::BatchJob> jobs;
  {
    LU_ASSIGN_OR_RETURN(auto guard, env.db.lock());
    LU_ASSIGN_OR_RETURN(auto ids, db::open_batch_jobs(guard.db(), run_id));
    for (const auto& id : ids) {
      LU_ASSIGN_OR_RETURN(auto job, db::read_batch_job(guard.db(), id));
      if (job) jobs.push_back(std::move(*job));
    }
  }
  std::string first_error;
  for (auto& job : jobs) {
    if (job.remote_id) {
      Result<db::ProviderAccess> access = fail("");
      {
        LU_ASSIGN_OR_RETURN(auto guard, env.db.lock());
        access = db::read_provider_access(guard, env.data_dir, job.provider_id);
      }
      Status asked = access ? backend.cancel({access->kind, access->key.value_or(""), access->base_url},
                                             *job.remote_id)
                            : Status(std::move(access).take_error());
      if (!asked) {
        job.message = "Cancel at the provider failed: " + asked.error();
        if (first_error.empty()) first_error = job.message;
      }
    }
    job.state = std::string(provider_http::batch_state_name(provider_http::BatchState::Cancelled));
    job.stopped = true;
    job.next_poll_at.reset();
    {
      // Marked stopped before its items fail, so each part records the run as stopped.
      LU_ASSIGN_OR_RETURN(auto guard, env.db.lock());
      LU_TRY(db::update_batch_job(guard.db(), job));
    }
    LU_TRY(fail_items(job, "pending", "cancelled", kCancelled));
    LU_TRY(fail_items(job, "judging", "cancelled", kCancelled));
    job.settled = true;
    {
      LU_ASSIGN_OR_RETURN(auto guard, env.db.lock());
      LU_TRY(db::update_batch_job(guard.db(), job));
    }
    emit_job(job.id);
  }
  // The run's record shows the stop even when nothing was left to fail.
  LU_TRY(append(run_id, {}));
  if (!first_error.empty()) return fail(first_error);
  return {};
}

BatchService::BatchService(Env env) : impl_(std::make_shared<Impl>(std::move(env))) {}

BatchService::~BatchService() {
  std::vector<std::shared_ptr<http::Cancellation>> live;
  std::thread poller;
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
    for (auto& [run, set] : impl_->tokens) live.insert(live.end(), set.begin(), set.end());
    poller = std::move(impl_->poller);
  }
  impl_->wake.notify_all();
  for (auto& t : live) t->cancel();
  impl_->env.scheduler.stop_cancelled();
  if (poller.joinable()) poller.join();
  // Calls end promptly once stopped; their callbacks use the database and
  // the scheduler, which the owner destroys after this.
  std::unique_lock lock(impl_->mu);
  impl_->calls_end.wait(lock, [this] { return impl_->in_flight == 0; });
}

void BatchService::start() {
  std::lock_guard lock(impl_->mu);
  if (impl_->started || impl_->stopping) return;
  impl_->started = true;
  impl_->poller = std::thread([impl = impl_] { impl->loop(); });
}

Result<json> BatchService::submit(BatchRunInput input) {
  const bool large = input.cells.size() >= kLargeSubmit;
  auto out = impl_->submit(std::move(input));
  // The cells and the request bodies built from them are gone now; a large
  // run's heap goes back to the system rather than staying with the poller.
  if (large) release_free_memory();
  return out;
}

Result<json> BatchService::list(const std::optional<std::string>& run_id) {
  LU_ASSIGN_OR_RETURN(auto guard, impl_->env.db.lock());
  LU_ASSIGN_OR_RETURN(auto jobs, db::list_batch_jobs(guard.db(), run_id));
  json out = json::array();
  for (const auto& j : jobs) out.push_back(job_json(j));
  return out;
}

Status BatchService::cancel_run(const std::string& run_id) { return impl_->cancel_run(run_id); }

Status BatchService::poll_now() {
  std::vector<std::string> ids;
  {
    LU_ASSIGN_OR_RETURN(auto guard, impl_->env.db.lock());
    LU_ASSIGN_OR_RETURN(ids, db::open_batch_jobs(guard.db(), std::nullopt, INT64_MAX));
  }
  std::string first_error;
  for (const auto& id : ids) {
    if (impl_->is_stopping()) break;
    if (auto polled = impl_->poll_job(id); !polled && first_error.empty()) first_error = polled.error();
  }
  if (!first_error.empty()) return fail(first_error);
  return {};
}

Result<bool> BatchService::run_finished(const std::string& run_id) {
  {
    std::lock_guard lock(impl_->mu);
    if (auto it = impl_->live_left.find(run_id); it != impl_->live_left.end() && it->second > 0) return false;
  }
  LU_ASSIGN_OR_RETURN(auto guard, impl_->env.db.lock());
  LU_ASSIGN_OR_RETURN(auto open, db::open_batch_jobs(guard.db(), run_id));
  return open.empty();
}

}  // namespace lumora::runs

#include <algorithm>

#include "base/allocator.h"
#include "runs/batch_impl.h"

namespace lumora::runs {

namespace ph = provider_http;

namespace {

// Jobs of at least this many items hand their freed heap back once read.
constexpr std::uint64_t kLargeResults = 10'000;

constexpr const char* kInterrupted = "Interrupted before the provider confirmed the batch";

bool has_results(ph::BatchState s) {
  return s == ph::BatchState::Ended || s == ph::BatchState::Expired || s == ph::BatchState::Cancelled;
}

// The error of the items a finished batch did not answer.
std::string unanswered_message(const ph::BatchStatus& st) {
  if (!st.message.empty()) return st.message;
  switch (st.state) {
    case ph::BatchState::Expired: return "The batch expired before this request was answered";
    case ph::BatchState::Cancelled: return kCancelled;
    case ph::BatchState::Failed: return "The provider refused the batch";
    default: return "The provider returned no result for this request";
  }
}

}  // namespace

void BatchService::Impl::loop() {
  fail_unconfirmed();
  // The first pass asks about every open job: time has passed since the
  // process that scheduled their polls ended.
  bool first_pass = true;
  while (true) {
    {
      std::lock_guard lock(mu);
      if (stopping) return;
      kicked = false;
    }
    const std::int64_t now = first_pass ? INT64_MAX : unix_ms_now();
    first_pass = false;
    std::vector<std::string> due;
    if (auto guard = env.db.lock(); guard) {
      if (auto ids = db::open_batch_jobs(guard->db(), std::nullopt, now); ids) due = std::move(*ids);
    }
    for (const auto& id : due) {
      if (is_stopping()) return;
      (void)poll_job(id);
    }
    std::optional<std::int64_t> next;
    if (auto guard = env.db.lock(); guard) {
      if (auto at = db::next_batch_poll(guard->db()); at) next = *at;
    }
    // A job whose next poll could not be written is not polled in a loop.
    const std::int64_t after = unix_ms_now();
    if (next && *next <= after) next = after + env.timing.first_poll.count();
    std::unique_lock lock(mu);
    auto woken = [this] { return stopping || kicked; };
    if (next) {
      const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(*next));
      wake.wait_until(lock, at, woken);
    } else {
      wake.wait(lock, woken);
    }
  }
}

void BatchService::Impl::fail_unconfirmed() {
  std::vector<db::BatchJob> jobs;
  {
    auto guard = env.db.lock();
    if (!guard) return;
    auto ids = db::open_batch_jobs(guard->db(), std::nullopt);
    if (!ids) return;
    for (const auto& id : *ids) {
      auto job = db::read_batch_job(guard->db(), id);
      if (job && *job && !(*job)->remote_id) jobs.push_back(std::move(**job));
    }
  }
  for (auto& job : jobs) {
    {
      std::lock_guard lock(mu);
      if (submitting.count(job.id)) continue;
    }
    job.state = std::string(ph::batch_state_name(ph::BatchState::Failed));
    job.message = kInterrupted;
    if (!fail_items(job, "pending", "failed", kInterrupted)) continue;
    job.settled = true;
    if (auto guard = env.db.lock(); guard) (void)db::update_batch_job(guard->db(), job);
    emit_job(job.id);
  }
}

Status BatchService::Impl::poll_job(const std::string& job_id) {
  {
    std::lock_guard lock(mu);
    if (!busy.insert(job_id).second) return {};
  }
  Status polled = poll_claimed(job_id);
  std::lock_guard lock(mu);
  busy.erase(job_id);
  return polled;
}

Status BatchService::Impl::poll_claimed(const std::string& job_id) {
  std::optional<db::BatchJob> read;
  Result<db::ProviderAccess> access = fail("");
  {
    LU_ASSIGN_OR_RETURN(auto guard, env.db.lock());
    LU_ASSIGN_OR_RETURN(read, db::read_batch_job(guard.db(), job_id));
    if (!read || read->settled || !read->remote_id) return {};
    access = db::read_provider_access(guard, env.data_dir, read->provider_id);
  }
  db::BatchJob job = std::move(*read);
  if (run_cancelled(job.run_id)) return {};

  const std::int64_t first = env.timing.first_poll.count();
  const std::int64_t most = std::max(first, static_cast<std::int64_t>(env.timing.max_poll.count()));
  auto back_off = [&](std::string message) -> Status {
    job.message = std::move(message);
    job.poll_interval_ms = std::clamp<std::int64_t>(job.poll_interval_ms * 2, first, most);
    job.next_poll_at = unix_ms_now() + job.poll_interval_ms;
    {
      LU_ASSIGN_OR_RETURN(auto guard, env.db.lock());
      LU_TRY(db::update_batch_job(guard.db(), job));
    }
    emit_job(job.id);
    return fail(job.message);
  };
  auto settle = [&]() -> Status {
    job.settled = true;
    {
      LU_ASSIGN_OR_RETURN(auto guard, env.db.lock());
      LU_TRY(db::update_batch_job(guard.db(), job));
    }
    emit_job(job.id);
    return {};
  };

  if (!access) {
    // A provider removed since: nothing can be asked of its batches any more.
    if (access.error() != "Provider not found") return back_off(access.error());
    job.state = std::string(ph::batch_state_name(ph::BatchState::Failed));
    job.message = access.error();
    LU_TRY(fail_items(job, "pending", "failed", job.message));
    LU_TRY(fail_items(job, "judging", "failed", job.message));
    return settle();
  }
  const ph::BatchTarget target{access->kind, access->key.value_or(""), access->base_url};
  auto status = backend.status(target, *job.remote_id);
  if (is_stopping()) return {};
  if (!status) return back_off(status.error());

  const std::string state(ph::batch_state_name(status->state));
  const bool progressed = state != job.state || status->succeeded != job.succeeded || status->failed != job.failed ||
                          status->total != job.total;
  job.state = state;
  job.total = status->total;
  job.succeeded = status->succeeded;
  job.failed = status->failed;
  job.result_ref = status->result_ref;
  job.message = status->message;
  job.poll_interval_ms = progressed ? first : std::clamp<std::int64_t>(job.poll_interval_ms * 2, first, most);
  job.next_poll_at = unix_ms_now() + job.poll_interval_ms;
  {
    LU_ASSIGN_OR_RETURN(auto guard, env.db.lock());
    LU_ASSIGN_OR_RETURN(auto open, db::update_batch_job(guard.db(), job));
    if (!open) return {};  // cancelled meanwhile
  }
  emit_job(job.id);

  if (has_results(status->state)) {
    auto collected = collect(job, target, *status);
    // A large result file passed through the heap on its way to History.
    if (job.total >= kLargeResults) release_free_memory();
    if (!collected) {
      if (is_stopping()) return {};
      return back_off("Reading the results failed: " + collected.error());
    }
    if (is_stopping() || run_cancelled(job.run_id)) return {};
    const std::string unanswered = unanswered_message(*status);
    LU_TRY(fail_items(job, "pending", status->state == ph::BatchState::Cancelled ? "cancelled" : "failed", unanswered));
    return settle();
  }
  if (status->state == ph::BatchState::Failed) {
    LU_TRY(fail_items(job, "pending", "failed", unanswered_message(*status)));
    return settle();
  }
  return {};
}

}  // namespace lumora::runs

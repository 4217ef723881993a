#include "app/task_pool.h"

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "http/http_client.h"

namespace lumora {
namespace {

std::size_t open_descriptors() {
  std::error_code ec;
  std::size_t n = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

}  // namespace

std::size_t TaskPool::bound_for_open_files() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxWorkers;
  const std::size_t taken = open_descriptors() + kReservedDescriptors;
  const std::size_t soft = static_cast<std::size_t>(limit.rlim_cur);
  if (soft <= taken + http::kDescriptorsPerRequest) return 1;
  return std::clamp<std::size_t>((soft - taken) / http::kDescriptorsPerRequest, 1, kMaxWorkers);
}

TaskPool::TaskPool(std::size_t max_workers, std::chrono::milliseconds idle)
    : max_workers_(max_workers), idle_(idle), shared_(std::make_shared<Shared>()) {}

Status TaskPool::post(std::function<void()> task) {
  std::unique_lock lock(shared_->mu);
  shared_->queue.push_back(std::move(task));
  // An idle worker takes one queued task; any task beyond those gets a
  // worker of its own, or a burst would wait behind the few already alive.
  if (shared_->queue.size() <= shared_->idle || shared_->workers >= max_workers_) {
    lock.unlock();
    shared_->ready.notify_one();
    return {};
  }
  ++shared_->workers;
  lock.unlock();
  try {
    std::thread(work, shared_, idle_).detach();
    return {};
  } catch (const std::system_error& e) {
    lock.lock();
    --shared_->workers;
    if (shared_->workers > 0) return {};  // a running worker will take it
    shared_->queue.pop_back();
    return fail(std::string("could not start task: ") + e.what());
  }
}

std::size_t TaskPool::workers() const {
  std::lock_guard lock(shared_->mu);
  return shared_->workers;
}

void TaskPool::work(std::shared_ptr<Shared> shared, std::chrono::milliseconds idle) {
  std::unique_lock lock(shared->mu);
  while (true) {
    if (shared->queue.empty()) {
      ++shared->idle;
      bool woke = shared->ready.wait_for(lock, idle, [&] { return !shared->queue.empty(); });
      --shared->idle;
      if (!woke) break;
    }
    auto task = std::move(shared->queue.front());
    shared->queue.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task answers through its own fault filter; nothing may end a worker.
    }
    task = nullptr;  // release what it captured before waiting again
    lock.lock();
  }
  --shared->workers;
}

}  // namespace lumora

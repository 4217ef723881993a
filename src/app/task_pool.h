#pragma once
// The worker threads of asynchronous commands. At most `max_workers` tasks
// run at once; the rest wait in order. Nearly every task is a provider
// request, so the bound also caps requests in flight, threads and the
// descriptors they hold, leaving room for the database and the user's saves.
// Workers start on demand and end after an idle spell.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"

namespace lumora {

class TaskPool {
 public:
  // Enough for a run of 200 pairs to have every call in flight.
  static constexpr std::size_t kMaxWorkers = 256;
  // Descriptors kept free whatever a run does: the database and its journal,
  // the key file, a save's folder and temporary file, the window's own.
  static constexpr std::size_t kReservedDescriptors = 64;

  // kMaxWorkers, or fewer when the open-file limit could not hold that many
  // requests (http::kDescriptorsPerRequest each) beside the descriptors open
  // now and the reserve. Never less than 1.
  static std::size_t bound_for_open_files();

  explicit TaskPool(std::size_t max_workers = kMaxWorkers,
                    std::chrono::milliseconds idle = std::chrono::seconds(10));
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `task` and returns at once. Fails only when no worker runs and
  // none can be started; the task is then dropped. Safe to call from any
  // thread. Queued tasks still run after the pool object is gone.
  Status post(std::function<void()> task);

  std::size_t max_workers() const { return max_workers_; }
  // Workers alive now (for tests and benchmarks).
  std::size_t workers() const;

 private:
  struct Shared {
    std::mutex mu;
    std::condition_variable ready;
    // State below is protected by mu.
    std::deque<std::function<void()>> queue;
    std::size_t workers = 0;
    std::size_t idle = 0;
  };
  static void work(std::shared_ptr<Shared> shared, std::chrono::milliseconds idle);

  const std::size_t max_workers_;
  const std::chrono::milliseconds idle_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace lumora

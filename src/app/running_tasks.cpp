/*
 * Keeps a mutex-guarded multimap from id to cancellation token. start() registers a token and
 * returns an Entry, cancel() signals the tokens under an id without removing them, and the Entry's
 * destructor unregisters through finish(). Entries hold a raw pointer back, so the RunningTasks
 * must outlive them.
 */
#include "app/running_tasks.h"

#include <utility>

namespace lumora {

RunningTasks::Entry::~Entry() {
  if (owner_) owner_->finish(id_, token_.get());
}

// Nulling the source's owner_ makes its destructor do nothing, so the registration ends once.
RunningTasks::Entry::Entry(Entry&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(std::move(other.id_)), token_(std::move(other.token_)) {}

RunningTasks::Entry RunningTasks::start(std::string id) {
  auto token = std::make_shared<http::Cancellation>();
  {
    std::lock_guard lock(mu_);
    running_.emplace(id, token);
  }
  return Entry(this, std::move(id), std::move(token));
}

void RunningTasks::cancel(std::string_view id) {
  std::lock_guard lock(mu_);
  auto [first, last] = running_.equal_range(std::string(id));
  for (auto it = first; it != last; ++it) it->second->cancel();
}

std::size_t RunningTasks::size() const {
  std::lock_guard lock(mu_);
  return running_.size();
}

void RunningTasks::finish(const std::string& id, const http::Cancellation* token) {
  std::lock_guard lock(mu_);
  auto [first, last] = running_.equal_range(id);
  for (auto it = first; it != last; ++it) {
    if (it->second.get() == token) {
      running_.erase(it);
      return;
    }
  }
}

}  // namespace lumora

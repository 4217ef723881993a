#include "devserver/event_hub.h"

namespace lumora::devserver {

void EventHub::publish(std::string event_json) {
  {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(event_json));
    if (events_.size() > kKept) {
      events_.pop_front();
      ++first_seq_;
    }
  }
  cv_.notify_all();
}

std::uint64_t EventHub::head() {
  std::lock_guard lock(mu_);
  return first_seq_ + events_.size();
}

std::optional<std::string> EventHub::next(std::uint64_t& seq, std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  bool ready = cv_.wait_for(lock, wait, [&] { return seq < first_seq_ + events_.size(); });
  if (!ready) return std::nullopt;
  if (seq < first_seq_) seq = first_seq_;
  return events_[static_cast<std::size_t>(seq++ - first_seq_)];
}

}  // namespace lumora::devserver

/*
 * Hands out two kinds of messages to waiting readers: events shared by everyone, kept in a bounded
 * queue and addressed by sequence number, and answers queued per client. Writers add under `mu_`
 * and wake all waiters, and next returns one item at a time, answers first. Each reader keeps its
 * own event position in `seq`.
 */
#include "devserver/event_hub.h"

#include <algorithm>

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

// Expects `mu_` to be held. At the limit, adding a client drops the one least recently used, along
// with its queued answers.
EventHub::Client& EventHub::client(const std::string& id) {
  auto it = clients_.find(id);
  if (it == clients_.end()) {
    if (clients_.size() >= kMaxClients) {
      clients_.erase(std::min_element(clients_.begin(), clients_.end(),
                                      [](const auto& a, const auto& b) { return a.second.used < b.second.used; }));
    }
    it = clients_.emplace(id, Client{}).first;
  }
  it->second.used = std::chrono::steady_clock::now();
  return it->second;
}

void EventHub::answer(const std::string& client_id, std::string answer_json) {
  {
    std::lock_guard lock(mu_);
    client(client_id).answers.push_back(std::move(answer_json));
  }
  cv_.notify_all();
}

void EventHub::unread(const std::string& client_id, std::string answer_json) {
  {
    std::lock_guard lock(mu_);
    // Goes to the front, so an answer handed back is the next one delivered and order is kept.
    client(client_id).answers.push_front(std::move(answer_json));
  }
  cv_.notify_all();
}

std::uint64_t EventHub::head() {
  std::lock_guard lock(mu_);
  // The number the next event will get: with `first_seq_` 5 and 3 events kept, 8.
  return first_seq_ + events_.size();
}

std::optional<EventHub::Item> EventHub::next(std::uint64_t& seq, const std::string& client_id,
                                             std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  Client* mine = client_id.empty() ? nullptr : &client(client_id);
  bool ready = cv_.wait_for(lock, wait, [&] {
    // The client may have been dropped for another while this one waited.
    if (mine) mine = &client(client_id);
    return (mine && !mine->answers.empty()) || seq < first_seq_ + events_.size();
  });
  if (!ready) return std::nullopt;
  if (mine && !mine->answers.empty()) {
    Item item{std::move(mine->answers.front()), true};
    mine->answers.pop_front();
    return item;
  }
  // A reader that fell behind skips the dropped events: with `first_seq_` 5, a `seq` of 2 becomes
  // 5, the oldest kept event is returned and `seq` ends at 6.
  if (seq < first_seq_) seq = first_seq_;
  return Item{events_[static_cast<std::size_t>(seq++ - first_seq_)], false};
}

}  // namespace lumora::devserver

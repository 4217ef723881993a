#pragma once
// Native events for the page, fanned out to every open event stream, and the
// late answers of calls, each queued for the one page (client) that made it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace lumora::devserver {

class EventHub {
 public:
  // Queues one event (its JSON text). Safe to call from any thread.
  void publish(std::string event_json);

  // Queues one answer (its JSON text) for `client`, kept until that client's
  // stream takes it, across reconnections. Safe to call from any thread.
  void answer(const std::string& client, std::string answer_json);

  // Sequence number a new subscriber starts reading at.
  std::uint64_t head();

  struct Item {
    std::string text;
    bool is_answer = false;
  };

  // The next answer for `client` ("" for none), else the event at `seq`,
  // waiting up to `wait` for either; nullopt on time-out. A subscriber that
  // fell behind the kept window of events skips ahead; answers are never
  // skipped.
  std::optional<Item> next(std::uint64_t& seq, const std::string& client, std::chrono::milliseconds wait);

  // Puts back an answer taken by next() that could not be delivered.
  void unread(const std::string& client, std::string answer_json);

 private:
  static constexpr std::size_t kKept = 256;
  // Clients whose answers are kept; the one idle longest goes first.
  static constexpr std::size_t kMaxClients = 64;
  struct Client {
    std::deque<std::string> answers;
    std::chrono::steady_clock::time_point used;
  };
  Client& client(const std::string& id);  // caller holds mu_

  std::mutex mu_;
  std::condition_variable cv_;
  // State below is protected by mu_.
  std::deque<std::string> events_;
  std::uint64_t first_seq_ = 0;
  std::map<std::string, Client> clients_;
};

}  // namespace lumora::devserver

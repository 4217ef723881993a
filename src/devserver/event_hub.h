#pragma once
// Native events for the page, fanned out to every open event stream.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace lumora::devserver {

class EventHub {
 public:
  // Queues one event (its JSON text). Safe to call from any thread.
  void publish(std::string event_json);

  // Sequence number a new subscriber starts reading at.
  std::uint64_t head();

  // The event at `seq`, waiting up to `wait` for it to be published; nullopt
  // on time-out. A subscriber that fell behind the kept window skips ahead.
  std::optional<std::string> next(std::uint64_t& seq, std::chrono::milliseconds wait);

 private:
  static constexpr std::size_t kKept = 256;
  std::mutex mu_;
  std::condition_variable cv_;
  // State below is protected by mu_.
  std::deque<std::string> events_;
  std::uint64_t first_seq_ = 0;
};

}  // namespace lumora::devserver

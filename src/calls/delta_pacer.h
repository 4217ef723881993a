#pragma once
// Paces the text of streamed replies on its way to the page: a stream hands
// over every piece as it arrives, and its sender is called with the text new
// since its last call, at most once per `gap`. Text held back by the gap goes
// out when the gap has passed, from the pacer's own timer thread, so a pause
// in the reply never keeps text from the page. All members are safe to call
// from any thread; a stream's sender is never called twice at once.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace lumora::calls {

class DeltaPacer {
 public:
  using Send = std::function<void(std::string text)>;
  class Stream;
  struct Core;

  explicit DeltaPacer(std::chrono::milliseconds gap = std::chrono::milliseconds(50));
  ~DeltaPacer();
  DeltaPacer(const DeltaPacer&) = delete;
  DeltaPacer& operator=(const DeltaPacer&) = delete;

  std::shared_ptr<Stream> open(Send send);

 private:
  std::shared_ptr<Core> core_;
  std::thread timer_;  // joined on destruction: no timed send runs after it
};

class DeltaPacer::Stream : public std::enable_shared_from_this<Stream> {
 public:
  Stream(std::weak_ptr<Core> core, Send send) : core_(std::move(core)), send_(std::move(send)) {}

  // Sends at once when the gap since the last send has passed; otherwise
  // holds the text for the timer.
  void add(std::string_view text);
  // Sends whatever is held, now (the end of a reply, success or failure).
  void flush();

 private:
  friend struct Core;
  void send_held();  // Caller holds mu_.

  std::weak_ptr<Core> core_;
  Send send_;
  // State below is protected by mu_, which is held while send_ runs.
  std::mutex mu_;
  std::string held_;
  std::chrono::steady_clock::time_point last_sent_{};
  bool timer_set_ = false;
};

}  // namespace lumora::calls

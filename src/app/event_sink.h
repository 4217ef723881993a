#pragma once
// Native events on their way to the page. A transport attaches its sender
// before the first command runs and detaches it before it goes; events sent
// while none is attached are dropped. Safe to use from any thread: once
// detach() returns, the old sender is never called again, so a call still
// waiting when the window closes cannot reach a transport that is gone.

#include <functional>
#include <mutex>
#include <string_view>
#include <utility>

#include "base/json_text.h"

namespace lumora {

class EventSink {
 public:
  using Send = std::function<void(std::string_view name, const json& payload)>;

  void attach(Send send) {
    std::lock_guard lock(mu_);
    send_ = std::move(send);
  }
  void detach() { attach(nullptr); }

  void emit(std::string_view name, const json& payload) const {
    std::lock_guard lock(mu_);
    if (send_) send_(name, payload);
  }

 private:
  mutable std::mutex mu_;
  Send send_;
};

}  // namespace lumora

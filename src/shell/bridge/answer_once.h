#pragma once
// A reply that answers exactly once: later answers are dropped, and a call
// whose every copy goes without an answer is answered with `dropped`, so no
// page promise waits forever.

#include <atomic>
#include <memory>
#include <string>

#include "app/dispatcher.h"

namespace lumora::shell {

// Copies share one answer. Safe to call and to drop from any thread.
class AnswerOnce {
 public:
  AnswerOnce(Reply reply, std::string dropped) : state_(std::make_shared<State>(std::move(reply), std::move(dropped))) {}

  // True for the first answer, which is passed on; false afterwards.
  bool operator()(Result<json> result) const noexcept { return state_->answer(std::move(result)); }
  bool answered() const noexcept { return state_->done.load(); }

 private:
  struct State {
    State(Reply r, std::string d) : reply(std::move(r)), dropped(std::move(d)) {}
    ~State() {
      try {
        answer(fail(dropped));
      } catch (...) {
        // Not even the message could be built.
      }
    }
    bool answer(Result<json> result) noexcept {
      if (done.exchange(true)) return false;
      try {
        reply(std::move(result));
      } catch (...) {
        // The transport's own failure; nothing is left to answer with.
      }
      return true;
    }
    Reply reply;
    std::string dropped;
    std::atomic<bool> done{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace lumora::shell

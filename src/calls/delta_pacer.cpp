/*
 * Merges small pieces of text into sends spaced by a gap. add() sends at once or, within the gap,
 * holds the text and books one timer entry; the timer thread later sends what has gathered, and
 * flush() sends it early.
 */
#include "calls/delta_pacer.h"

#include <condition_variable>
#include <map>

namespace lumora::calls {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

struct DeltaPacer::Core {
  explicit Core(std::chrono::milliseconds g) : gap(g) {}

  const std::chrono::milliseconds gap;
  std::mutex mu;
  std::condition_variable wake;
  // State below is protected by mu. A finished stream's entry finds it gone.
  std::multimap<Clock::time_point, std::weak_ptr<Stream>> due;
  bool stopping = false;

  void schedule(Clock::time_point at, std::weak_ptr<Stream> stream) {
    std::lock_guard lock(mu);
    due.emplace(at, std::move(stream));
    wake.notify_all();
  }

  void tick() {
    std::unique_lock lock(mu);
    while (!stopping) {
      if (due.empty()) {
        wake.wait(lock);
        continue;
      }
      const auto at = due.begin()->first;
      if (Clock::now() < at) {
        wake.wait_until(lock, at);
        continue;
      }
      std::weak_ptr<Stream> next = std::move(due.begin()->second);
      due.erase(due.begin());
      // Released before the stream's mutex is taken: add() locks the stream's first and then this
      // one, so holding both here could deadlock.
      lock.unlock();
      if (auto stream = next.lock()) {
        std::lock_guard held(stream->mu_);
        stream->timer_set_ = false;
        stream->send_held();
      }
      lock.lock();
    }
  }
};

DeltaPacer::DeltaPacer(std::chrono::milliseconds gap)
    : core_(std::make_shared<Core>(gap)), timer_([core = core_]() { core->tick(); }) {}

DeltaPacer::~DeltaPacer() {
  {
    std::lock_guard lock(core_->mu);
    core_->stopping = true;
    core_->due.clear();
    core_->wake.notify_all();
  }
  timer_.join();
}

std::shared_ptr<DeltaPacer::Stream> DeltaPacer::open(Send send) {
  return std::make_shared<Stream>(core_, std::move(send));
}

void DeltaPacer::Stream::send_held() {
  if (held_.empty()) return;
  std::string text = std::move(held_);
  held_.clear();
  last_sent_ = Clock::now();
  // A sender's fault must not reach the reading thread or the timer.
  try {
    // Runs under mu_, so a sender must not call add() or flush() on its own stream.
    send_(std::move(text));
  } catch (...) {
  }
}

void DeltaPacer::Stream::add(std::string_view text) {
  if (text.empty()) return;
  std::lock_guard lock(mu_);
  held_.append(text);
  if (timer_set_) return;
  auto core = core_.lock();
  const auto now = Clock::now();
  // With a gap of 50 ms and a last send at 100, a piece at 160 goes out now and one at 120 waits
  // until 150. Once the pacer is gone there is no timer, so text is sent at once.
  if (!core || now - last_sent_ >= core->gap) return send_held();
  timer_set_ = true;
  core->schedule(last_sent_ + core->gap, weak_from_this());
}

void DeltaPacer::Stream::flush() {
  std::lock_guard lock(mu_);
  send_held();
}

}  // namespace lumora::calls

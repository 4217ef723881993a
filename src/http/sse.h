#pragma once
// Server-sent events, read from a body as it arrives: pieces of any size in,
// whole events out. Lines end with CRLF, LF or CR; "data:" lines of one event
// are joined with a line feed; comments and unknown fields are skipped; an
// event without data is not dispatched. Knows nothing of what the data means.

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lumora::http {

struct SseEvent {
  std::string name;  // the "event:" field; empty when the event had none
  std::string data;
};

class SseReader {
 public:
  // A failure from `on_event` stops the reader and is returned by feed().
  using OnEvent = std::function<Status(const SseEvent&)>;
  explicit SseReader(OnEvent on_event) : on_event_(std::move(on_event)) {}

  Status feed(std::string_view piece);
  // Dispatches an event the body ended in without its closing blank line.
  Status finish();

  // True once any event was dispatched.
  bool any() const { return any_; }

 private:
  Status line(std::string_view text);
  Status dispatch();

  OnEvent on_event_;
  std::string partial_;  // a line still waiting for its end
  bool after_cr_ = false;
  SseEvent event_;
  bool has_data_ = false;
  bool any_ = false;
};

}  // namespace lumora::http

/*
 * Cuts the incoming bytes into lines, lets each line change the event being built, and hands that
 * event to the callback at a blank line. An unfinished line and a trailing CR are kept between
 * feed() calls, so finish() must follow the last piece or an unclosed event is lost.
 */
#include "http/sse.h"

namespace lumora::http {

Status SseReader::feed(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size();) {
    // A CR LF pair may be split between two pieces.
    if (after_cr_ && piece[i] == '\n') ++i;
    after_cr_ = false;
    std::size_t end = piece.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      partial_.append(piece.substr(i));
      break;
    }
    after_cr_ = piece[end] == '\r';
    Status done;
    if (partial_.empty()) {
      done = line(piece.substr(i, end - i));
    } else {
      partial_.append(piece.substr(i, end - i));
      std::string whole = std::move(partial_);
      partial_.clear();
      done = line(whole);
    }
    if (!done) return done;
    i = end + 1;
  }
  return {};
}

Status SseReader::finish() {
  if (!partial_.empty()) {
    std::string last = std::move(partial_);
    partial_.clear();
    LU_TRY(line(last));
  }
  return dispatch();
}

Status SseReader::line(std::string_view text) {
  if (text.empty()) return dispatch();
  if (text.front() == ':') return {};
  const std::size_t colon = text.find(':');
  std::string_view field = text.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (field == "data") {
    // Testing has_data_ rather than the text keeps an empty first line: "" then "b" gives "\nb".
    if (has_data_) event_.data += '\n';
    event_.data.append(value);
    has_data_ = true;
  } else if (field == "event") {
    event_.name.assign(value);
  }
  return {};
}

Status SseReader::dispatch() {
  // The state is reset before the callback runs, so a failure there leaves nothing for the next
  // event.
  SseEvent event = std::move(event_);
  const bool has_data = has_data_;
  event_ = SseEvent{};
  has_data_ = false;
  if (!has_data) return {};
  any_ = true;
  return on_event_(event);
}

}  // namespace lumora::http

#pragma once
// The rate-limited mode of the fake providers: every chat request takes a
// fixed time, and beyond N at once the request is answered 429 at once with
// the family's own error body and one of the header forms providers use.

#include <map>
#include <optional>
#include <string>

#include "fake_server.h"
#include "provider_replies.h"

namespace lumora::fakes {

struct RateLimit {
  int concurrent = 0;  // 0: off
  int latency_ms = 0;
  std::string retry_after = "1";  // seconds, as text ("1", "1.5")
  // "retry-after", "retry-after-date", "retry-after-ms",
  // "x-ratelimit-reset-requests", "anthropic-ratelimit-requests-reset", "none"
  std::string header_form = "retry-after";

  // From the control body; absent members keep their defaults.
  static RateLimit from_json(const json& j);
};

// True for a chat request of any family.
bool is_chat_request(const RecordedRequest& request);

struct LimitedReply {
  DefaultReply reply;
  std::map<std::string, std::string> headers;
};

// The 429 a provider of the request's family sends, with `limit`'s header.
LimitedReply limited_reply(const RecordedRequest& request, const RateLimit& limit);

// "1.5s", "250ms", "6m0s": the form OpenAI and Groq use for reset times.
std::string go_duration(double seconds);

}  // namespace lumora::fakes

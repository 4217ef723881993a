#pragma once
// One chat call on its provider account's lane: every way of running (the
// studio's calls, the headless runner, judges) sends chats through here, so
// they share the lane's limits and retries.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/build_settings.h"
#include "calls/call_scheduler.h"
#include "provider_http/chat.h"

namespace lumora::calls {

// Where a chat goes and how hard the lane may be pushed.
struct ChatTarget {
  std::string lane;  // the provider account
  std::string kind;
  std::optional<std::string> key;
  int max_parallel = 16;
  int max_attempts = 4;
};

struct ChatCallbacks {
  // Streamed text as it arrives (chat.stream set); may be empty.
  std::function<void(std::string_view)> on_text;
  // After each attempt, before the result is judged; may be empty.
  std::function<void()> after_attempt;
  // Before each retry's wait; may be empty.
  std::function<void(const WaitNotice&)> on_wait;
  // The reply as the bridge answers it (`to_json` of the result, with
  // "attempts"), or the failure's message. Runs on a worker thread.
  std::function<void(Result<json>)> done;
};

// Queues the chat; `client` and `settings` must outlive it. The chat's own
// `cancel` token stops it.
void submit_chat(Scheduler& scheduler, const http::Client& client, const BuildSettings& settings,
                 ChatTarget target, provider_http::ChatInput chat, ChatCallbacks callbacks, Executor executor);

}  // namespace lumora::calls

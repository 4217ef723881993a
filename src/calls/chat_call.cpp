#include "calls/chat_call.h"

namespace lumora::calls {

void submit_chat(Scheduler& scheduler, const http::Client& client, const BuildSettings& settings,
                 ChatTarget target, provider_http::ChatInput chat, ChatCallbacks callbacks, Executor executor) {
  Call call;
  call.lane = std::move(target.lane);
  call.max_parallel = target.max_parallel;
  call.max_attempts = target.max_attempts;
  call.cancel = chat.cancel;
  if (callbacks.on_text) chat.on_text = std::move(callbacks.on_text);
  call.attempt = [&client, &settings, kind = std::move(target.kind), key = std::move(target.key),
                  chat = std::move(chat), after = std::move(callbacks.after_attempt)](
                     http::Outcome& outcome) mutable -> Result<json> {
    chat.outcome = &outcome;
    auto result = provider_http::chat_for_kind(client, settings, kind, chat, key);
    chat.outcome = nullptr;
    if (after) after();
    if (!result) return std::move(result).take_error();
    return provider_http::to_json(std::move(*result));
  };
  call.on_wait = std::move(callbacks.on_wait);
  call.done = [done = std::move(callbacks.done)](Result<json> result, int attempts) {
    if (result && result->is_object()) (*result)["attempts"] = attempts;
    done(std::move(result));
  };
  scheduler.submit(std::move(call), std::move(executor));
}

}  // namespace lumora::calls

#include "commands/gateway_commands.h"

#include "calls/chat_call.h"
#include "db/provider_access.h"
#include "provider_http/chat.h"
#include "provider_http/model_listing.h"

namespace lumora::commands {
namespace {

using provider_http::ChatInput;
using provider_http::fetch_models_for_kind;

// One short lock scope; the guard is gone before any request goes out.
Result<db::ProviderAccess> read_access(AppState& state, std::string_view provider_id) {
  auto guard = state.db.lock();
  if (!guard) return std::move(guard).take_error();
  return db::read_provider_access(*guard, state.data_dir, provider_id);
}

Result<std::string> provider_id_arg(const Args& args) { return args.str("providerId"); }

Result<json> list_models(AppState& state, std::string provider_id) {
  auto access = read_access(state, provider_id);
  if (!access) return std::move(access).take_error();
  auto rows = fetch_models_for_kind(*state.http, state.settings, access->kind, access->key, access->base_url);
  if (!rows) return std::move(rows).take_error();
  json out = json::array();
  for (const auto& row : *rows) out.push_back(to_json(row));
  return out;
}

struct ChatInvokeInput {
  std::string provider_id;
  std::optional<std::string> task_id;
  ChatInput chat;
};

Result<ChatInvokeInput> chat_input_arg(const Args& args) {
  auto in = args.record<ChatInvokeInput>("input", [](Fields& f) {
    ChatInvokeInput c;
    c.provider_id = f.str("providerId");
    c.chat.model_id = f.str("modelId");
    c.chat.messages = f.any("messages");
    c.chat.parameters = f.any("parameters");
    c.chat.stream = f.opt_bool("stream").value_or(false);
    return c;
  });
  if (!in) return in;
  if (!in->chat.messages.is_array()) {
    return args.refuse("input", std::string("field 'messages': expected an array, got ") +
                                    in->chat.messages.type_name());
  }
  // The dispatcher registers the invocation under its taskId before it is
  // queued, and hands its stop token in with the arguments.
  auto task_id = args.opt_str("taskId");
  if (!task_id) return std::move(task_id).take_error();
  in->task_id = std::move(*task_id);
  in->chat.cancel = args.cancellation();
  return in;
}

// Queues the call on its provider's lane; the scheduler answers when the
// call ends. The Reply keeps the state alive until then.
void chat_invoke(AppState& state, ChatInvokeInput in, Reply reply, Post post) {
  auto access = read_access(state, in.provider_id);
  if (!access) return reply(std::move(access).take_error());
  calls::ChatTarget target{in.provider_id, access->kind, std::move(access->key), access->max_parallel_requests,
                           access->max_attempts};
  in.chat.base_url = std::move(access->base_url);
  calls::ChatCallbacks callbacks;
  // The page keeps the deltas of a reply that breaks off: they are the
  // partial text, and the last of them goes out before the answer.
  if (in.chat.stream && in.task_id) {
    auto deltas = state.deltas.open([&state, task_id = *in.task_id](std::string text) {
      state.events.emit("chat_completion_delta", json{{"taskId", task_id}, {"text", std::move(text)}});
    });
    callbacks.on_text = [deltas](std::string_view text) { deltas->add(text); };
    callbacks.after_attempt = [deltas] { deltas->flush(); };
  }
  if (in.task_id) {
    callbacks.on_wait = [&state, task_id = *in.task_id](const calls::WaitNotice& w) {
      state.events.emit("chat_completion_wait", json{{"taskId", task_id},
                                                     {"attempt", w.attempt},
                                                     {"maxAttempts", w.max_attempts},
                                                     {"retryInMs", w.retry_in.count()},
                                                     {"reason", calls::reason_name(w.reason)}});
    };
  }
  callbacks.done = std::move(reply);
  calls::submit_chat(state.calls, *state.http, state.settings, std::move(target), std::move(in.chat),
                     std::move(callbacks), std::move(post));
}

Result<std::string> task_id_arg(const Args& args) { return args.str("taskId"); }

Result<json> chat_cancel(AppState& state, std::string task_id) {
  state.tasks.cancel(task_id);
  // Queued and waiting calls hold no request the token could end.
  state.calls.stop_cancelled();
  return json(nullptr);
}

}  // namespace

std::vector<Command> gateway_commands() {
  std::vector<Command> out;
  out.push_back(make_command("provider_list_models", CommandKind::Async, provider_id_arg, list_models));
  out.push_back(make_deferred_command("chat_completion_invoke", chat_input_arg, chat_invoke));
  out.push_back(make_command("chat_completion_cancel", CommandKind::Sync, task_id_arg, chat_cancel));
  return out;
}

}  // namespace lumora::commands

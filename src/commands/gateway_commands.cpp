#include "commands/gateway_commands.h"

#include "db/provider_access.h"
#include "provider_http/chat.h"
#include "provider_http/model_listing.h"

namespace lumora::commands {
namespace {

using provider_http::chat_for_kind;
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
  auto rows = fetch_models_for_kind(*state.http, state.settings, access->kind, access->key);
  if (!rows) return std::move(rows).take_error();
  json out = json::array();
  for (const auto& row : *rows) out.push_back(to_json(row));
  return out;
}

struct ChatInvokeInput {
  std::string provider_id;
  ChatInput chat;
};

Result<ChatInvokeInput> chat_input_arg(const Args& args) {
  auto in = args.record<ChatInvokeInput>("input", [](Fields& f) {
    ChatInvokeInput c;
    c.provider_id = f.str("providerId");
    c.chat.model_id = f.str("modelId");
    c.chat.messages = f.any("messages");
    c.chat.parameters = f.any("parameters");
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
  in->chat.cancel = args.cancellation();
  return in;
}

Result<json> chat_invoke(AppState& state, ChatInvokeInput in) {
  auto access = read_access(state, in.provider_id);
  if (!access) return std::move(access).take_error();
  auto result = chat_for_kind(*state.http, state.settings, access->kind, in.chat, access->key);
  if (!result) return std::move(result).take_error();
  return to_json(std::move(*result));
}

Result<std::string> task_id_arg(const Args& args) { return args.str("taskId"); }

Result<json> chat_cancel(AppState& state, std::string task_id) {
  state.tasks.cancel(task_id);
  return json(nullptr);
}

}  // namespace

std::vector<Command> gateway_commands() {
  std::vector<Command> out;
  out.push_back(make_command("provider_list_models", CommandKind::Async, provider_id_arg, list_models));
  out.push_back(make_command("chat_completion_invoke", CommandKind::Async, chat_input_arg, chat_invoke));
  out.push_back(make_command("chat_completion_cancel", CommandKind::Sync, task_id_arg, chat_cancel));
  return out;
}

}  // namespace lumora::commands

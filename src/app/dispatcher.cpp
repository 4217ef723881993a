#include "app/dispatcher.h"

#include <thread>

namespace lumora {

Dispatcher::Dispatcher(std::shared_ptr<AppState> state, std::vector<Command> table)
    : state_(std::move(state)), table_(std::make_shared<const std::vector<Command>>(std::move(table))) {}

const Command* Dispatcher::find(std::string_view name) const {
  for (const auto& c : *table_) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

Result<json> run_guarded(const Command& command, AppState& state, json& args) noexcept {
  try {
    if (args.is_null()) args = json::object();
    return command.run(state, Args(command.name, args));
  } catch (const std::exception& e) {
    return fail("command '" + std::string(command.name) + "' failed: " + e.what());
  } catch (...) {
    return fail("command '" + std::string(command.name) + "' failed");
  }
}

void Dispatcher::invoke(std::string_view name, const json& args, Reply reply) const {
  const Command* command = find(name);
  if (!command) {
    reply(fail("command " + std::string(name) + " not found"));
    return;
  }
  run(*command, args, std::move(reply));
}

void Dispatcher::invoke_text(std::string_view name, std::string_view args_text, Reply reply) const {
  const Command* command = find(name);
  if (!command) {
    reply(fail("command " + std::string(name) + " not found"));
    return;
  }
  auto args = args_text.empty() ? Result<json>(json::object()) : json_text::parse(args_text, command->byte_args);
  if (!args) {
    reply(fail("invalid args for command '" + std::string(name) + "': " + args.error()));
    return;
  }
  run(*command, std::move(*args), std::move(reply));
}

void Dispatcher::run(const Command& command, json args, Reply reply) const {
  if (command.kind == CommandKind::Sync) {
    reply(run_guarded(command, *state_, args));
    return;
  }
  // Each task keeps the state and the table alive until it has answered.
  try {
    std::thread([state = state_, table = table_, &command, args = std::move(args), reply]() mutable {
      reply(run_guarded(command, *state, args));
    }).detach();
  } catch (const std::exception& e) {
    reply(fail(std::string("could not start task: ") + e.what()));
  }
}

}  // namespace lumora

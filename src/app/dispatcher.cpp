#include "app/dispatcher.h"

#include <new>

#include "app/task_pool.h"

namespace lumora {

Dispatcher::Dispatcher(std::shared_ptr<AppState> state, std::vector<Command> table)
    : Dispatcher(std::move(state), std::move(table), TaskPool::bound_for_open_files()) {}

Dispatcher::Dispatcher(std::shared_ptr<AppState> state, std::vector<Command> table, std::size_t max_tasks)
    : state_(std::move(state)),
      table_(std::make_shared<const std::vector<Command>>(std::move(table))),
      pool_(std::make_shared<TaskPool>(max_tasks)) {}

Dispatcher::~Dispatcher() = default;

const Command* Dispatcher::find(std::string_view name) const {
  for (const auto& c : *table_) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::size_t Dispatcher::max_tasks() const { return pool_->max_workers(); }

Result<json> run_guarded(const Command& command, AppState& state, json& args,
                         std::shared_ptr<http::Cancellation> cancel) noexcept {
  try {
    if (args.is_null()) args = json::object();
    return command.run(state, Args(command.name, args, std::move(cancel)));
  } catch (const std::bad_alloc&) {
    return fail("command '" + std::string(command.name) + "' failed: out of memory");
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
  // Registered before queueing, so a stop reaches a task that has not
  // started yet; such a task answers at once without running.
  std::shared_ptr<RunningTasks::Entry> task;
  if (auto id = args.is_object() ? args.find("taskId") : args.end(); id != args.end() && id->is_string()) {
    task = std::make_shared<RunningTasks::Entry>(state_->tasks.start(id->get<std::string>()));
  }
  // Each task keeps the state and the table alive until it has answered.
  auto queued = pool_->post([state = state_, table = table_, &command, args = std::move(args), reply,
                             task = std::move(task)]() mutable {
    Result<json> result = task && task->token()->cancelled()
                              ? Result<json>(fail(http::kStopped))
                              : run_guarded(command, *state, args, task ? task->token() : nullptr);
    // Unregistered before the answer: once the page hears it, the id is free.
    task.reset();
    reply(std::move(result));
  });
  if (!queued) reply(std::move(queued).take_error());
}

}  // namespace lumora

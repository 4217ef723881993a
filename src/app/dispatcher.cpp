#include "app/dispatcher.h"

#include <atomic>
#include <future>
#include <thread>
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

namespace {

// A Deferred command run to its end on the calling thread, its tasks on
// threads of their own: for callers without a dispatcher (benchmarks, tools).
Result<json> run_deferred_here(const Command& command, AppState& state, json& args,
                               std::shared_ptr<http::Cancellation> cancel) {
  auto answer = std::make_shared<std::promise<Result<json>>>();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Reply reply = [answer, answered](Result<json> r) {
    if (!answered->exchange(true)) answer->set_value(std::move(r));
  };
  Post post = [](std::function<void()> fn) -> Status {
    std::thread(std::move(fn)).detach();
    return {};
  };
  auto done = answer->get_future();
  command.start(state, Args(command.name, args, std::move(cancel)), reply, post);
  return done.get();
}

}  // namespace

Result<json> run_guarded(const Command& command, AppState& state, json& args,
                         std::shared_ptr<http::Cancellation> cancel) noexcept {
  try {
    if (args.is_null()) args = json::object();
    if (command.kind == CommandKind::Deferred) return run_deferred_here(command, state, args, std::move(cancel));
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
  if (command.kind == CommandKind::Deferred) {
    start_deferred(command, std::move(args), std::move(reply), std::move(task));
    return;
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

void Dispatcher::start_deferred(const Command& command, json args, Reply reply,
                                std::shared_ptr<RunningTasks::Entry> task) const {
  // The answer keeps the state, the table and the registration alive; the
  // first answer wins, so a fault after the command handed its Reply on
  // cannot answer twice. Copies of the Reply share one registration, gone
  // before the page hears the answer.
  struct Answer {
    std::atomic<bool> given{false};
    std::shared_ptr<RunningTasks::Entry> task;
    Reply reply;
  };
  auto token = task ? task->token() : nullptr;
  auto answer = std::make_shared<Answer>();
  answer->task = std::move(task);
  answer->reply = std::move(reply);
  Reply once = [state = state_, table = table_, answer](Result<json> r) {
    if (answer->given.exchange(true)) return;
    answer->task.reset();
    Reply reply = std::move(answer->reply);
    reply(std::move(r));
  };
  Post post = [pool = pool_](std::function<void()> fn) { return pool->post(std::move(fn)); };
  auto queued = pool_->post([state = state_, &command, args = std::move(args), once, post, token]() mutable {
    if (token && token->cancelled()) return once(fail(http::kStopped));
    const std::string name(command.name);
    try {
      if (args.is_null()) args = json::object();
      command.start(*state, Args(command.name, args, token), once, post);
    } catch (const std::bad_alloc&) {
      once(fail("command '" + name + "' failed: out of memory"));
    } catch (const std::exception& e) {
      once(fail("command '" + name + "' failed: " + e.what()));
    } catch (...) {
      once(fail("command '" + name + "' failed"));
    }
  });
  if (!queued) once(std::move(queued).take_error());
}

}  // namespace lumora

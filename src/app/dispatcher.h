#pragma once
// The command table and its dispatch, shared unchanged by every transport.
// A command decodes all of its arguments before it does any work; a failure
// of either is one message string.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/args.h"

namespace lumora {

class TaskPool;

enum class CommandKind { Sync, Async };

struct Command {
  std::string_view name;
  CommandKind kind;
  // Top-level argument keys that carry byte arrays (parsed on a fast path).
  std::vector<std::string_view> byte_args;
  std::function<Result<json>(AppState&, const Args&)> run;
};

struct NoArgs {};
inline Result<NoArgs> no_args(const Args&) { return NoArgs{}; }

// Builds a table entry from a decoder (Args → Result<In>) and a handler
// (AppState&, In → Result<json>).
template <class Decode, class Run>
Command make_command(std::string_view name, CommandKind kind, Decode decode, Run run,
                     std::vector<std::string_view> byte_args = {}) {
  return Command{name, kind, std::move(byte_args),
                 [decode, run](AppState& state, const Args& args) -> Result<json> {
                   auto in = decode(args);
                   if (!in) return std::move(in).take_error();
                   return run(state, std::move(*in));
                 }};
}

// Called exactly once per invocation; for asynchronous commands on a worker
// thread, so transports hand the answer back to their own thread.
using Reply = std::function<void(Result<json>)>;

class Dispatcher {
 public:
  // At most TaskPool::bound_for_open_files() asynchronous commands run at
  // once; `max_tasks` sets another bound (tests).
  Dispatcher(std::shared_ptr<AppState> state, std::vector<Command> table);
  Dispatcher(std::shared_ptr<AppState> state, std::vector<Command> table, std::size_t max_tasks);
  ~Dispatcher();

  // Looks `name` up (exact, case-sensitive). Synchronous commands run before
  // this returns; asynchronous ones on the task pool, the ones beyond its
  // bound queued in order, and this never waits for them. An asynchronous
  // invocation with a text `taskId` argument can be stopped under that id
  // from the moment it is queued (RunningTasks). Never throws; a fault
  // inside a command becomes its error answer (and poisons the database lock
  // if it held it).
  void invoke(std::string_view name, const json& args, Reply reply) const;
  // Same, from the JSON text of the argument object.
  void invoke_text(std::string_view name, std::string_view args_text, Reply reply) const;

  const Command* find(std::string_view name) const;
  AppState& state() const { return *state_; }
  // Asynchronous commands that may run at once.
  std::size_t max_tasks() const;

 private:
  void run(const Command& command, json args, Reply reply) const;

  std::shared_ptr<AppState> state_;
  std::shared_ptr<const std::vector<Command>> table_;
  std::shared_ptr<TaskPool> pool_;
};

// Runs one command behind the fault filter; the command may take bulk
// arguments out of `args`; `cancel` is the invocation's stop token, if any.
// Safe to call from any thread.
Result<json> run_guarded(const Command& command, AppState& state, json& args,
                         std::shared_ptr<http::Cancellation> cancel = nullptr) noexcept;

}  // namespace lumora

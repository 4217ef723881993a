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

// Called exactly once per invocation; for asynchronous commands on a worker
// thread, so transports hand the answer back to their own thread.
using Reply = std::function<void(Result<json>)>;
// Runs a task on the dispatcher's task pool; fails when it cannot.
using Post = std::function<Status(std::function<void()>)>;

// Sync: runs on the caller's thread. Async: runs on a pool worker and answers
// with its result. Deferred: starts on a pool worker and answers later
// through the Reply it is handed, from any thread, holding no worker while
// it waits.
enum class CommandKind { Sync, Async, Deferred };

struct Command {
  std::string_view name;
  CommandKind kind;
  // Top-level argument keys that carry byte arrays (parsed on a fast path).
  std::vector<std::string_view> byte_args;
  std::function<Result<json>(AppState&, const Args&)> run;
  // Deferred commands only: must call the Reply exactly once, or throw
  // before it has handed the Reply on.
  std::function<void(AppState&, const Args&, Reply, Post)> start = nullptr;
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

// A Deferred table entry from a decoder (Args → Result<In>) and a starter
// (AppState&, In, Reply, Post); a decoding failure is answered at once.
template <class Decode, class Start>
Command make_deferred_command(std::string_view name, Decode decode, Start start) {
  Command c{name, CommandKind::Deferred, {}, nullptr, nullptr};
  c.start = [decode, start](AppState& state, const Args& args, Reply reply, Post post) {
    auto in = decode(args);
    if (!in) return reply(std::move(in).take_error());
    start(state, std::move(*in), std::move(reply), std::move(post));
  };
  return c;
}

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
  // if it held it). A Deferred invocation stays registered under its taskId
  // until it answers.
  void invoke(std::string_view name, const json& args, Reply reply) const;
  // Same, from the JSON text of the argument object.
  void invoke_text(std::string_view name, std::string_view args_text, Reply reply) const;

  const Command* find(std::string_view name) const;
  AppState& state() const { return *state_; }
  // Asynchronous commands that may run at once.
  std::size_t max_tasks() const;

 private:
  void run(const Command& command, json args, Reply reply) const;
  void start_deferred(const Command& command, json args, Reply reply,
                      std::shared_ptr<RunningTasks::Entry> task) const;

  std::shared_ptr<AppState> state_;
  std::shared_ptr<const std::vector<Command>> table_;
  std::shared_ptr<TaskPool> pool_;
};

// Runs one command behind the fault filter; the command may take bulk
// arguments out of `args`; `cancel` is the invocation's stop token, if any.
// A Deferred command is run to its answer here (its tasks on threads of
// their own), for callers without a dispatcher. Safe to call from any thread.
Result<json> run_guarded(const Command& command, AppState& state, json& args,
                         std::shared_ptr<http::Cancellation> cancel = nullptr) noexcept;

}  // namespace lumora

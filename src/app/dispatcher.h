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
  Dispatcher(std::shared_ptr<AppState> state, std::vector<Command> table);

  // Looks `name` up (exact, case-sensitive). Synchronous commands run before
  // this returns; asynchronous ones on a new worker thread each, so any
  // number can be in flight. Never throws; a fault inside a command becomes
  // its error answer (and poisons the database lock if it held it).
  void invoke(std::string_view name, const json& args, Reply reply) const;
  // Same, from the JSON text of the argument object.
  void invoke_text(std::string_view name, std::string_view args_text, Reply reply) const;

  const Command* find(std::string_view name) const;
  AppState& state() const { return *state_; }

 private:
  void run(const Command& command, json args, Reply reply) const;

  std::shared_ptr<AppState> state_;
  std::shared_ptr<const std::vector<Command>> table_;
};

// Runs one command behind the fault filter; the command may take bulk
// arguments out of `args`. Safe to call from any thread.
Result<json> run_guarded(const Command& command, AppState& state, json& args) noexcept;

}  // namespace lumora

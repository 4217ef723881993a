#include "shell/bridge/router.h"

#include "shell/bridge/answer_once.h"

namespace lumora::shell {
namespace {

Error bad_args(std::string_view cmd, const std::string& why) {
  return fail("invalid args for command '" + std::string(cmd) + "': " + why);
}

}  // namespace

Router::Router(const Dispatcher& dispatcher, Platform& platform, BulkBytes* bulk)
    : dispatcher_(dispatcher), facilities_(platform, dispatcher.state().data_dir), bulk_(bulk) {}

void Router::invoke(std::string_view cmd, json args, Reply reply) noexcept {
  try {
    if (auto facility = parse_facility_name(cmd)) return facilities_.invoke(cmd, *facility, args, std::move(reply));
    const AnswerOnce answer(std::move(reply), "command " + std::string(cmd) + " was dropped without an answer");
    try {
      dispatcher_.invoke(cmd, args, answer);
    } catch (const std::exception& e) {
      answer(fail("bridge: " + std::string(e.what())));
    } catch (...) {
      answer(fail("bridge: unexpected failure"));
    }
  } catch (...) {
    // Only building the answer itself can get here; the reply went with it.
  }
}

void Router::invoke_text(std::string_view cmd, std::string_view args_text, Reply reply) noexcept {
  try {
    const AnswerOnce answer(std::move(reply), "command " + std::string(cmd) + " was dropped without an answer");
    try {
      if (parse_facility_name(cmd)) {
        auto args = args_text.empty() ? Result<json>(json::object()) : json_text::parse(args_text);
        if (!args) return void(answer(bad_args(cmd, args.error())));
        return invoke(cmd, std::move(*args), answer);
      }
      if (bulk_ && args_text.find(kBytesMarker) != std::string_view::npos) {
        // Arguments whose bytes came beside the call.
        const Command* command = dispatcher_.find(cmd);
        auto args = json_text::parse(args_text);
        if (command && args) {
          if (auto claimed = claim_bulk_args(*args, command->byte_args, *bulk_, cmd); !claimed)
            return void(answer(std::move(claimed).take_error()));
          return dispatcher_.invoke(cmd, *args, answer);
        }
      }
      dispatcher_.invoke_text(cmd, args_text, answer);
    } catch (const std::exception& e) {
      answer(fail("bridge: " + std::string(e.what())));
    } catch (...) {
      answer(fail("bridge: unexpected failure"));
    }
  } catch (...) {
    // Only building the answer itself can get here; the reply went with it.
  }
}

}  // namespace lumora::shell

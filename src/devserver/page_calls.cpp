/*
 * Decodes the page's calls and encodes their late answers. decode_call() parses the envelope
 * first, since the command's name decides which arguments may hold bytes, and then fills the
 * markers of a framed body from the text after its first line break. ticket_answer() serves the
 * way back.
 */
#include "devserver/page_calls.h"

#include "shell/bridge/wire.h"

namespace lumora::devserver {
namespace {

// Markers in the top-level arguments become the bytes they point at.
Status claim_framed(json& args, std::string_view tail, const Command* command, std::string_view cmd) {
  std::span<const std::string_view> keys;
  if (command) keys = command->byte_args;
  return shell::claim_markers(args, keys, cmd, [&](const json& span) -> std::optional<std::vector<std::uint8_t>> {
    if (!span.is_array() || span.size() != 2 || !span[0].is_number_unsigned() || !span[1].is_number_unsigned())
      return std::nullopt;
    const auto offset = span[0].get<std::uint64_t>();
    const auto length = span[1].get<std::uint64_t>();
    // Subtracting avoids the wrap-around that offset + length could have: with a 10-byte tail, [4,
    // 6] passes and [4, 7] is refused.
    if (offset > tail.size() || length > tail.size() - offset) return std::nullopt;
    const auto* first = reinterpret_cast<const std::uint8_t*>(tail.data() + offset);
    return std::vector<std::uint8_t>(first, first + length);
  });
}

}  // namespace

Result<PageCall> decode_call(std::string_view body, bool framed, const Dispatcher& dispatcher) {
  static constexpr std::string_view kByteKeys[] = {"bytes"};
  std::string_view head = body, tail;
  if (framed) {
    // Only the first line break separates, so the envelope must be on one line while the bytes may
    // contain more.
    const auto cut = body.find('\n');
    if (cut == std::string_view::npos) return fail("expected {\"cmd\": name, \"args\": {...}}");
    head = body.substr(0, cut);
    tail = body.substr(cut + 1);
  }
  auto envelope = framed ? json_text::parse(head) : json_text::parse(head, kByteKeys, 1);
  if (!envelope || !envelope->is_object() || !envelope->contains("cmd") || !(*envelope)["cmd"].is_string())
    return fail("expected {\"cmd\": name, \"args\": {...}}");
  PageCall call{(*envelope)["cmd"].get<std::string>(), json::object()};
  // Without "args" the call keeps the empty object.
  if (auto args = envelope->find("args"); args != envelope->end()) call.args = std::move(*args);
  if (framed) LU_TRY(claim_framed(call.args, tail, dispatcher.find(call.cmd), call.cmd));
  return call;
}

std::string ticket_answer(std::uint64_t ticket, Result<json> result) {
  return shell::answer_text(std::move(result), ticket, true);
}

}  // namespace lumora::devserver

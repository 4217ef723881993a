#include "devserver/page_calls.h"

#include <algorithm>

#include "shell/bridge/bulk_bytes.h"

namespace lumora::devserver {
namespace {

Error bad_bytes(std::string_view key, std::string_view cmd, std::string_view why) {
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + std::string(why));
}

// Markers in the top-level arguments become the bytes they point at.
Status claim_framed(json& args, std::string_view tail, const Command* command, std::string_view cmd) {
  if (!args.is_object()) return {};
  for (auto& [key, value] : args.items()) {
    if (!value.is_object() || value.size() != 1) continue;
    auto it = value.find(std::string(shell::kBytesMarker));
    if (it == value.end()) continue;
    if (!command || std::find(command->byte_args.begin(), command->byte_args.end(), key) == command->byte_args.end())
      return bad_bytes(key, cmd, "unexpected byte upload");
    const json& span = *it;
    if (!span.is_array() || span.size() != 2 || !span[0].is_number_unsigned() || !span[1].is_number_unsigned())
      return bad_bytes(key, cmd, "byte upload not found");
    const auto offset = span[0].get<std::uint64_t>();
    const auto length = span[1].get<std::uint64_t>();
    if (offset > tail.size() || length > tail.size() - offset) return bad_bytes(key, cmd, "byte upload not found");
    const auto* first = reinterpret_cast<const std::uint8_t*>(tail.data() + offset);
    value = json::binary(json::binary_t::container_type(first, first + length));
  }
  return {};
}

}  // namespace

Result<PageCall> decode_call(std::string_view body, bool framed, const Dispatcher& dispatcher) {
  static constexpr std::string_view kByteKeys[] = {"bytes"};
  std::string_view head = body, tail;
  if (framed) {
    const auto cut = body.find('\n');
    if (cut == std::string_view::npos) return fail("expected {\"cmd\": name, \"args\": {...}}");
    head = body.substr(0, cut);
    tail = body.substr(cut + 1);
  }
  auto envelope = framed ? json_text::parse(head) : json_text::parse(head, kByteKeys, 1);
  if (!envelope || !envelope->is_object() || !envelope->contains("cmd") || !(*envelope)["cmd"].is_string())
    return fail("expected {\"cmd\": name, \"args\": {...}}");
  PageCall call{(*envelope)["cmd"].get<std::string>(), json::object()};
  if (auto args = envelope->find("args"); args != envelope->end()) call.args = std::move(*args);
  if (framed) LU_TRY(claim_framed(call.args, tail, dispatcher.find(call.cmd), call.cmd));
  return call;
}

std::string ticket_answer(std::uint64_t ticket, const Result<json>& result) {
  if (!result)
    return json{{"ticket", ticket}, {"ok", false}, {"error", result.error()}}.dump(-1, ' ', false,
                                                                                 json::error_handler_t::replace);
  std::string out = "{\"ticket\":" + std::to_string(ticket) + ",\"ok\":true,\"value\":";
  if (shell::is_byte_array(*result)) {
    out += "{\"";
    out += shell::kBytesMarker;
    out += "\":";
    json_text::append_byte_array(out, result->get_binary());
    out += '}';
  } else {
    out += json_text::to_text(*result);
  }
  out += '}';
  return out;
}

}  // namespace lumora::devserver

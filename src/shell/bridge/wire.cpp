#include "shell/bridge/wire.h"

#include <algorithm>

namespace lumora::shell {

bool is_byte_array(const json& value) {
  if (!value.is_binary()) return false;
  const auto& b = value.get_binary();
  return !(b.has_subtype() && b.subtype() == json_text::kRawJsonSubtype);
}

const json* marker_payload(const json& value) {
  if (!value.is_object() || value.size() != 1) return nullptr;
  auto it = value.find(std::string(kBytesMarker));
  return it != value.end() ? &*it : nullptr;
}

void append_bytes_marker(std::string& out, std::span<const std::uint8_t> bytes) {
  out += "{\"";
  out += kBytesMarker;
  out += "\":";
  json_text::append_byte_array(out, bytes);
  out += '}';
}

Status claim_markers(json& args, std::span<const std::string_view> byte_keys, std::string_view command,
                     const FetchBytes& fetch) {
  if (!args.is_object()) return {};
  for (auto& item : args.items()) {
    // Named, not bound: lambdas may not capture structured bindings before clang 16.
    const std::string& key = item.key();
    json& value = item.value();
    const json* payload = marker_payload(value);
    if (!payload) continue;
    const auto refuse = [&](std::string_view why) {
      return fail("invalid args `" + key + "` for command `" + std::string(command) + "`: " + std::string(why));
    };
    if (std::find(byte_keys.begin(), byte_keys.end(), key) == byte_keys.end()) return refuse("unexpected byte upload");
    auto bytes = fetch(*payload);
    if (!bytes) return refuse("byte upload not found");
    value = json::binary(std::move(*bytes));
  }
  return {};
}

std::vector<std::string> answer_pieces(Result<json> result, std::optional<std::uint64_t> ticket, bool mark_bytes) {
  std::string head = "{";
  if (ticket) head += "\"ticket\":" + std::to_string(*ticket) + ",";
  std::vector<std::string> pieces;
  if (!result) {
    head += "\"ok\":false,\"error\":";
    json_text::append_string(head, result.error());
    head += '}';
    pieces.push_back(std::move(head));
    return pieces;
  }
  head += "\"ok\":true,\"value\":";
  pieces.reserve(3);
  if (mark_bytes && is_byte_array(*result)) {
    append_bytes_marker(head, result->get_binary());
    pieces.push_back(std::move(head));
  } else {
    pieces.push_back(std::move(head));
    pieces.push_back(json_text::to_text(std::move(*result)));
  }
  pieces.emplace_back("}");
  return pieces;
}

std::string answer_text(Result<json> result, std::optional<std::uint64_t> ticket, bool mark_bytes) {
  std::string out;
  for (auto& piece : answer_pieces(std::move(result), ticket, mark_bytes)) out += piece;
  return out;
}

std::string ticket_text(std::uint64_t ticket) { return "{\"ticket\":" + std::to_string(ticket) + "}"; }

}  // namespace lumora::shell

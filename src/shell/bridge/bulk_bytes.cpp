/*
 * Parks byte arrays in a short queue under fresh ids and swaps them with markers. Results pass
 * through stash_bulk_result on their way to the page, and arguments through claim_bulk_args on
 * their way to a command. Taking an entry removes it, so an id works once.
 */
#include "shell/bridge/bulk_bytes.h"

#include <algorithm>

#include "base/ids.h"

namespace lumora::shell {
std::string BulkBytes::put(std::vector<std::uint8_t> bytes) {
  while (entries_.size() >= kMaxEntries) entries_.pop_front();
  std::string id = new_uuid();
  entries_.emplace_back(id, std::move(bytes));
  return id;
}

std::optional<std::vector<std::uint8_t>> BulkBytes::take(std::string_view id) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == id; });
  if (it == entries_.end()) return std::nullopt;
  auto bytes = std::move(it->second);
  entries_.erase(it);
  return bytes;
}

json stash_bulk_result(json result, BulkBytes& store) {
  if (!is_byte_array(result)) return result;
  json marked = json::object();
  if (result.get_binary().size() < kBulkThreshold) {
    marked[std::string(kBytesMarker)] = std::move(result);
  } else {
    // Exactly 65536 bytes already land here, 65535 stay inline. The buffer is moved out of the
    // JSON value, not copied.
    std::vector<std::uint8_t> bytes = std::move(result.get_binary());
    marked[std::string(kBytesMarker)] = store.put(std::move(bytes));
  }
  return marked;
}

Status claim_bulk_args(json& args, const std::vector<std::string_view>& byte_keys, BulkBytes& store,
                       std::string_view command) {
  return claim_markers(args, byte_keys, command, [&](const json& payload) -> std::optional<std::vector<std::uint8_t>> {
    // Only a string can be an id; other payloads count as not stored.
    if (!payload.is_string()) return std::nullopt;
    return store.take(payload.get_ref<const std::string&>());
  });
}

}  // namespace lumora::shell

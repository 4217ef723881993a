#include "shell/bridge/bulk_bytes.h"

#include <algorithm>

#include "base/ids.h"

namespace lumora::shell {
namespace {

const std::string* marker_id(const json& value) {
  if (!value.is_object() || value.size() != 1) return nullptr;
  auto it = value.find(std::string(kBytesMarker));
  return it != value.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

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

bool is_byte_array(const json& value) {
  if (!value.is_binary()) return false;
  const auto& b = value.get_binary();
  return !(b.has_subtype() && b.subtype() == json_text::kRawJsonSubtype);
}

json stash_bulk_result(json result, BulkBytes& store) {
  if (!is_byte_array(result)) return result;
  json marked = json::object();
  if (result.get_binary().size() < kBulkThreshold) {
    marked[std::string(kBytesMarker)] = std::move(result);
  } else {
    std::vector<std::uint8_t> bytes = std::move(result.get_binary());
    marked[std::string(kBytesMarker)] = store.put(std::move(bytes));
  }
  return marked;
}

Status claim_bulk_args(json& args, const std::vector<std::string_view>& byte_keys, BulkBytes& store,
                       std::string_view command) {
  if (!args.is_object()) return {};
  for (auto& [key, value] : args.items()) {
    const std::string* id = marker_id(value);
    if (!id) continue;
    if (std::find(byte_keys.begin(), byte_keys.end(), key) == byte_keys.end())
      return fail("invalid args `" + key + "` for command `" + std::string(command) + "`: unexpected byte upload");
    auto bytes = store.take(*id);
    if (!bytes)
      return fail("invalid args `" + key + "` for command `" + std::string(command) + "`: byte upload not found");
    value = json::binary(std::move(*bytes));
  }
  return {};
}

}  // namespace lumora::shell

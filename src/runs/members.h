#pragma once
// Reading the records runs pass around (cells, answers, call replies, the
// commands' answers), where a member may be missing or of another type.

#include <cstdint>
#include <optional>
#include <string>

#include "base/json_text.h"

namespace lumora::runs {

// The member as text; empty when it is missing or not a string.
inline std::string text_member(const json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The member as a non-negative integer; nothing when it is missing, negative
// or not an integer.
inline std::optional<std::uint64_t> count_member(const json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
  if (!it->is_number_unsigned() && it->get<std::int64_t>() < 0) return std::nullopt;
  return it->get<std::uint64_t>();
}

}  // namespace lumora::runs

#pragma once
// Reading the records commands answer with, where a member may be missing
// or of another type.

#include <string>

#include "base/json_text.h"

namespace lumora::cli {

// The member as text; empty when it is missing or not a string.
inline std::string text_member(const json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace lumora::cli

#pragma once
// JSON text as the studio's page writes it with JSON.stringify, so messages
// and the files the runner exports read byte for byte like the studio's:
// integer-like member names first, numbers as number_text() (null for a
// non-finite one), the same string escapes, and invalid UTF-8 as U+FFFD.
// Safe to call from any thread.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_text.h"

namespace lumora::runs {

// `indent` 0 is compact; otherwise that many spaces a level. Binary values
// are written as arrays of their bytes.
std::string page_json(const nlohmann::ordered_json& value, int indent = 0);
std::string page_json(const json& value, int indent = 0);

// Whether a member name is an array index (the page lists those first).
bool is_index_name(std::string_view name);

// Index names have no leading zeros, so the shorter is the smaller.
inline bool index_name_less(std::string_view x, std::string_view y) {
  return x.size() != y.size() ? x.size() < y.size() : x < y;
}

// An object's members in the order the page walks them: index names in
// numeric order, then the others in the value's own order.
template <class J>
std::vector<typename J::const_iterator> page_order(const J& object) {
  std::vector<typename J::const_iterator> index, other;
  for (auto it = object.begin(); it != object.end(); ++it) (is_index_name(it.key()) ? index : other).push_back(it);
  std::stable_sort(index.begin(), index.end(),
                   [](const auto& a, const auto& b) { return index_name_less(a.key(), b.key()); });
  index.insert(index.end(), other.begin(), other.end());
  return index;
}

}  // namespace lumora::runs

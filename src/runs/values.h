#pragma once
// The values a prompt is filled with: one test-case row, or the run's own
// values. Kept in the order of the table's columns, which is the order the
// export's var_ columns and the History record show them in.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora::runs {

using Values = std::vector<std::pair<std::string, std::string>>;

// The value named `name`, or null.
inline const std::string* find_value(const Values& values, std::string_view name) {
  for (const auto& [k, v] : values) {
    if (k == name) return &v;
  }
  return nullptr;
}

// Sets `name` (in place when present, else at the end).
inline void set_value(Values& values, std::string name, std::string value) {
  for (auto& [k, v] : values) {
    if (k == name) {
      v = std::move(value);
      return;
    }
  }
  values.emplace_back(std::move(name), std::move(value));
}

struct CaseRow {
  std::string id;  // 1 to 64 characters, unique in its table
  Values values;   // a missing cell reads as empty
};

struct CaseTable {
  std::vector<std::string> columns;
  std::vector<CaseRow> rows;
};

inline constexpr std::size_t kMaxCaseRows = 10'000;

}  // namespace lumora::runs

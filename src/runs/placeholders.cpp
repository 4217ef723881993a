#include "runs/placeholders.h"

#include <algorithm>
#include <optional>

#include "runs/page_text.h"

namespace lumora::runs {
namespace {

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

struct Found {
  std::string_view name;
  std::size_t end;  // one past the closing brace
};

std::size_t name_end(std::string_view text, std::size_t at) {
  while (at < text.size() && is_name_char(text[at])) ++at;
  return at;
}

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (std::size_t n = space_at(text, at)) at += n;
  return at;
}

// `{{ name }}` at `at`. Spaces and names share no character, so reading
// greedily finds exactly what backtracking would.
std::optional<Found> double_at(std::string_view text, std::size_t at) {
  if (text.compare(at, 2, "{{") != 0) return std::nullopt;
  std::size_t begin = skip_space(text, at + 2);
  std::size_t end = name_end(text, begin);
  if (end == begin) return std::nullopt;
  std::size_t close = skip_space(text, end);
  if (text.compare(close, 2, "}}") != 0) return std::nullopt;
  return Found{text.substr(begin, end - begin), close + 2};
}

std::optional<Found> single_at(std::string_view text, std::size_t at) {
  if (text[at] != '{') return std::nullopt;
  std::size_t end = name_end(text, at + 1);
  if (end == at + 1 || end >= text.size() || text[end] != '}') return std::nullopt;
  return Found{text.substr(at + 1, end - at - 1), end + 1};
}

// Every match left to right, the way a global pattern scans.
template <class Match, class OnMatch>
void scan(std::string_view text, Match match, OnMatch on_match) {
  for (std::size_t at = 0; at < text.size();) {
    if (auto found = match(text, at)) {
      on_match(at, *found);
      at = found->end;
    } else {
      ++at;
    }
  }
}

template <class Match>
std::string fill(std::string_view text, const Values& values, Match match) {
  std::string out;
  std::size_t copied = 0;
  scan(text, match, [&](std::size_t at, const Found& found) {
    out.append(text, copied, at - copied);
    if (const std::string* value = find_value(values, found.name)) out += *value;
    copied = found.end;
  });
  out.append(text, copied);
  return out;
}

}  // namespace

std::vector<std::string> detect_placeholders(std::string_view text) {
  std::vector<std::string> names;
  auto add = [&](std::size_t, const Found& found) {
    if (std::find(names.begin(), names.end(), found.name) == names.end()) names.emplace_back(found.name);
  };
  scan(text, double_at, add);
  scan(text, single_at, add);
  return names;
}

std::string compile_prompt(std::string_view text, const Values& values) {
  return fill(fill(text, values, double_at), values, single_at);
}

}  // namespace lumora::runs

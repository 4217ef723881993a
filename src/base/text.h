#pragma once
// ASCII text helpers: white space as the store's emptiness checks and
// trimming see it, and case folding of protocol names.

#include <string>
#include <string_view>

namespace lumora {

inline constexpr std::string_view kAsciiSpace = " \t\n\r\f\v";

inline bool is_blank(std::string_view s) { return s.find_first_not_of(kAsciiSpace) == std::string_view::npos; }

inline std::string_view trim_ascii(std::string_view s) {
  auto b = s.find_first_not_of(kAsciiSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kAsciiSpace) - b + 1);
}

// Letters A-Z folded to a-z; every other byte kept (locale-independent).
inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace lumora

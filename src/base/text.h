#pragma once
// White space as the store's emptiness checks and trimming see it (ASCII).

#include <string_view>

namespace lumora {

inline constexpr std::string_view kAsciiSpace = " \t\n\r\f\v";

inline bool is_blank(std::string_view s) { return s.find_first_not_of(kAsciiSpace) == std::string_view::npos; }

inline std::string_view trim_ascii(std::string_view s) {
  auto b = s.find_first_not_of(kAsciiSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kAsciiSpace) - b + 1);
}

}  // namespace lumora

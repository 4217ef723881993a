#include "runs/page_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/utf8.h"
#include "runs/page_json.h"

namespace lumora::runs {
namespace {

struct CodePoint {
  char32_t value;
  std::size_t size;
};

CodePoint decode(std::string_view s, std::size_t at) {
  std::uint32_t cp = 0;
  const std::size_t size = utf8_decode_lossy(s, at, cp);
  return {cp, size};
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

char32_t lower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 32;
  if (c >= 0x100 && c <= 0x17F) {
    // Pairs of capital and small, even/odd in three runs; U+0130 lowers to two code points.
    if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (c == 0x178) return 0xFF;
    bool odd_capitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    return ((c & 1) == (odd_capitals ? 1u : 0u)) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  return c;
}

// Where the last code point starts, or the last byte when that is not one.
std::size_t start_of_last(std::string_view s) {
  std::size_t at = s.size() - 1;
  for (std::size_t back = 0; back < 3 && at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80; ++back) --at;
  std::uint32_t cp = 0;
  return utf8_decode(s, at, cp) == s.size() - at ? at : s.size() - 1;
}

bool all_digits(std::string_view s, int base) {
  if (s.empty()) return false;
  for (char c : s) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    if (d >= base) return false;
  }
  return true;
}

// A decimal literal: digits with an optional point and exponent.
bool is_decimal(std::string_view s) {
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!all_digits(s.substr(i), 10)) return false;
    return true;
  }
  return i == s.size();
}


// Roughly the decimal exponent of a decimal literal, enough to tell a value
// past the largest double from one below the smallest.
long long decimal_magnitude(std::string_view body) {
  const auto e = body.find_first_of("eE");
  const std::string_view mantissa = body.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::size_t j = e + 1;
    const bool minus = body[j] == '-';
    if (body[j] == '+' || minus) ++j;
    for (; j < body.size(); ++j) exponent = std::min<long long>(exponent * 10 + (body[j] - '0'), 1'000'000'000);
    if (minus) exponent = -exponent;
  }
  const auto point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const auto first = whole.find_first_not_of('0');
  if (first != std::string_view::npos) return static_cast<long long>(whole.size() - first) + exponent;
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
  const auto lead = fraction.find_first_not_of('0');
  return exponent - static_cast<long long>(lead == std::string_view::npos ? fraction.size() : lead);
}

}  // namespace

std::size_t space_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  CodePoint cp = decode(text, at);
  return is_space(cp.value) ? cp.size : 0;
}

std::string_view trim_space(std::string_view text) {
  while (std::size_t n = space_at(text, 0)) text.remove_prefix(n);
  while (!text.empty()) {
    std::size_t last = start_of_last(text);
    if (!space_at(text, last)) break;
    text.remove_suffix(text.size() - last);
  }
  return text;
}

std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    CodePoint cp = decode(text, at);
    units += cp.value >= 0x10000 ? 2 : 1;
    at += cp.size;
  }
  return units;
}

std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size(); ++n) at += decode(text, at).size;
  return n;
}

std::string_view utf16_prefix(std::string_view text, std::size_t units) {
  std::size_t at = 0, used = 0;
  while (at < text.size()) {
    CodePoint cp = decode(text, at);
    std::size_t width = cp.value >= 0x10000 ? 2 : 1;
    if (used + width > units) break;
    used += width;
    at += cp.size;
  }
  return text.substr(0, at);
}

std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    CodePoint cp = decode(text, at);
    if (cp.value == kReplacementChar) {
      out.append(text.substr(at, cp.size));  // keep bytes that are not UTF-8 as they are
    } else {
      append_utf8(out, lower(cp.value));
    }
    at += cp.size;
  }
  return out;
}

std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return "0";
  char buf[64];
  auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(sci.data() + e_at + (sci[e_at + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  int k = static_cast<int>(digits.size());
  int n = exponent + 1;
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += n - 1 >= 0 ? "e+" : "e-";
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

double number_of_text(std::string_view text) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  std::string_view s = trim_space(text);
  if (s.empty()) return 0;
  if (s.size() > 2 && s[0] == '0') {
    int base = (s[1] | 0x20) == 'x' ? 16 : (s[1] | 0x20) == 'o' ? 8 : (s[1] | 0x20) == 'b' ? 2 : 0;
    if (base) {
      if (!all_digits(s.substr(2), base)) return kNaN;
      double v = 0;
      for (char c : s.substr(2)) v = v * base + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      return v;
    }
  }
  bool negative = s[0] == '-';
  if (s[0] == '-' || s[0] == '+') s.remove_prefix(1);
  if (s == "Infinity") return negative ? -kInfinity : kInfinity;
  if (!is_decimal(s)) return kNaN;
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range) {
    v = decimal_magnitude(s) > 0 ? kInfinity : 0.0;
  } else if (ec != std::errc() || ptr != s.data() + s.size()) {
    return kNaN;
  }
  return negative ? -v : v;
}

std::string as_text(const json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  return page_json(value);
}

}  // namespace lumora::runs

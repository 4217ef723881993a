#include "runs/case_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/utf8.h"

namespace lumora::runs {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

double radix_number(std::string_view digits, int radix) {
  if (digits.empty()) return std::numeric_limits<double>::quiet_NaN();
  double v = 0;
  for (char c : digits) {
    int d = is_digit(c) ? c - '0' : (c >= 'a' && c <= 'z') ? c - 'a' + 10 : (c >= 'A' && c <= 'Z') ? c - 'A' + 10 : 99;
    if (d >= radix) return std::numeric_limits<double>::quiet_NaN();
    v = v * radix + d;
  }
  return v;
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

bool is_script_space(std::uint32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_script(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    std::uint32_t cp = 0;
    const std::size_t len = utf8_decode(s, b, cp);
    if (len == 0 || !is_script_space(cp)) break;
    b += len;
  }
  std::size_t e = s.size();
  while (e > b) {
    std::size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::uint32_t cp = 0;
    if (utf8_decode(s, start, cp) != e - start || !is_script_space(cp)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

double script_number(std::string_view s) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  s = trim_script(s);
  if (s.empty()) return 0;
  if (s.size() > 2 && s[0] == '0') {
    const char x = s[1];
    if (x == 'x' || x == 'X') return radix_number(s.substr(2), 16);
    if (x == 'o' || x == 'O') return radix_number(s.substr(2), 8);
    if (x == 'b' || x == 'B') return radix_number(s.substr(2), 2);
  }
  bool negative = false;
  std::string_view body = s;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == "Infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  // Decimal form only: digits, an optional fraction, an optional exponent.
  std::size_t i = 0, mantissa_digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return kNaN;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    if (j == body.size() || !is_digit(body[j])) return kNaN;
    while (j < body.size() && is_digit(body[j])) ++j;
    i = j;
  }
  if (i != body.size()) return kNaN;
  double v = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (ec == std::errc::result_out_of_range) {
    v = decimal_magnitude(body) > 0 ? HUGE_VAL : 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return kNaN;
  }
  return negative ? -v : v;
}

std::string with_thousands(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace lumora::runs

#include "runs/case_text.h"

#include "base/utf8.h"

namespace lumora::runs {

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

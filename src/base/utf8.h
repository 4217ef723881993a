#pragma once
// UTF-8 decoding and encoding, one code point at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumora {

inline constexpr std::uint32_t kReplacementChar = 0xFFFD;
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Decodes the sequence starting at `s[i]` into `cp` and returns its length in
// bytes, or 0 when no well-formed sequence starts there (a stray continuation
// byte, a truncated or overlong form, a surrogate, or past U+10FFFF).
inline std::size_t utf8_decode(std::string_view s, std::size_t i, std::uint32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  const std::size_t len = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  std::uint32_t value = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    value = (value << 6) | (c & 0x3F);
  }
  const bool overlong = (len == 2 && value < 0x80) || (len == 3 && value < 0x800) || (len == 4 && value < 0x10000);
  if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  cp = value;
  return len;
}

// As utf8_decode, but an ill-formed sequence reads as U+FFFD and takes what a
// browser's decoder gives one U+FFFD: the longest start of a well-formed
// sequence, else one byte. Always at least 1 (`i` must be inside `s`).
std::size_t utf8_decode_lossy(std::string_view s, std::size_t i, std::uint32_t& cp);

// Bytes as text the way a browser decodes a file: one leading byte-order
// mark dropped, ill-formed sequences as utf8_decode_lossy reads them.
std::string decode_utf8(std::string_view bytes);

// Appends `cp` as UTF-8; a surrogate or anything past U+10FFFF becomes U+FFFD.
void append_utf8(std::string& out, std::uint32_t cp);

}  // namespace lumora

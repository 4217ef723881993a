/*
 * Converts bytes to Base64 text and back, one group of three bytes to four symbols at a time
 * through a 24-bit value. The decoder accepts one spelling per byte string and reports the offset
 * of the symbol it refuses.
 */
#include <cstdint>

#include "base/base64.h"

namespace lumora {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve 6 / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts keep bytes from 0x80 up from being sign-extended into the neighbouring bits.
    std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest) {
    // One byte left gives two symbols and "==", two give three and "=": "M" (77) splits into 19
    // and 16, so "TQ==".
    std::uint32_t v = std::uint8_t(bytes[i]) << 16;
    if (rest == 2) v |= std::uint8_t(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return fail("invalid input length " + std::to_string(text.size()));
  std::size_t pad = 0;
  // Counts at most two trailing "="; one anywhere else reaches value_of() and is refused as an
  // invalid symbol.
  if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (last && k >= 4 - pad) {
        // Zero bits stand in for the padding, so the bytes sit at the same positions as in a full
        // group.
        v <<= 6;
        continue;
      }
      int d = value_of(c);
      if (d < 0) return fail("invalid symbol at offset " + std::to_string(i + k));
      v = (v << 6) | std::uint32_t(d);
    }
    out += char(v >> 16);
    if (!(last && pad == 2)) out += char((v >> 8) & 0xFF);
    if (!(last && pad >= 1)) out += char(v & 0xFF);
    // Canonical form: the bits below the last encoded byte must be zero.
    if (last && pad == 2 && (v & 0xFFFF) != 0) return fail("invalid last symbol at offset " + std::to_string(i + 1));
    // "TWE=" passes, but "TWF=" leaves 64 in the low byte and is refused; otherwise both would
    // decode to "MW"-style twins with the same two bytes.
    if (last && pad == 1 && (v & 0xFF) != 0) return fail("invalid last symbol at offset " + std::to_string(i + 2));
  }
  return out;
}

}  // namespace lumora

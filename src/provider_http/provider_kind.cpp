/*
 * Matches kind text against the kProviderKinds table after trimming white space by code point.
 * Trimming walks forward from the front, then backward from the end through space_before, and
 * yields a view into the caller's text, which must outlive it. A match returns a pointer into the
 * constant table, so nobody frees it.
 */
#include "provider_http/provider_kind.h"

#include <cstdint>

#include "base/utf8.h"

namespace lumora::provider_http {
namespace {

bool is_unicode_space(std::uint32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Length of the white-space code point ending at `end`, or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
  // Tries lengths 1 to 4 until one decodes to exactly the bytes up to `end`. For U+3000 (E3 80
  // 80), lengths 1 and 2 start on continuation bytes and length 3 starts on the lead byte.
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    std::uint32_t cp = 0;
    if (utf8_decode(s, end - len, cp) == len) return is_unicode_space(cp) ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::uint32_t cp = 0;
    std::size_t len = utf8_decode(text, begin, cp);
    if (len == 0 || !is_unicode_space(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  // Stopping at `begin` makes text that is all white space come out as an empty view.
  while (end > begin) {
    std::size_t len = space_before(text, end);
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

std::string_view family_name(Family family) {
  switch (family) {
    case Family::OpenAiCompatible: return "openai-compatible";
    case Family::Anthropic: return "anthropic";
    case Family::Gemini: return "gemini";
    case Family::Cohere: return "cohere";
    case Family::Fal: return "fal";
  }
  return "openai-compatible";
}

Result<const ProviderKind*> normalize_provider_kind(std::string_view text) {
  std::string_view trimmed = trim_unicode_space(text);
  for (const ProviderKind& kind : kProviderKinds) {
    if (kind.id == trimmed) return &kind;
  }
  std::string message = "Unknown provider kind '" + std::string(trimmed) + "'. Use: ";
  for (const ProviderKind& kind : kProviderKinds) {
    if (&kind != &kProviderKinds.front()) message += ", ";
    message += kind.id;
  }
  return fail(message + ".");
}

}  // namespace lumora::provider_http

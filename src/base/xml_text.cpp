#include "base/xml_text.h"

#include <cstdint>

#include "base/utf8.h"

namespace lumora {

void append_xml_escaped(std::string& out, std::string_view text, bool attribute) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        case '\r': out += "&#13;"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        default:
          if (c >= 0x20) out += static_cast<char>(c);
      }
      continue;
    }
    std::uint32_t cp = 0;
    const std::size_t len = utf8_decode_lossy(text, i, cp);
    // U+FFFE and U+FFFF are outside XML's character range too.
    if (cp == kReplacementChar) {
      out.append(kReplacementUtf8);
    } else if (cp != 0xFFFE && cp != 0xFFFF) {
      out.append(text.data() + i, len);
    }
    i += len;
  }
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Back off continuation bytes so the cut falls before a sequence's lead byte.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace lumora

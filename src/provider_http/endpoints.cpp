#include "provider_http/endpoints.h"

#include "provider_http/provider_kind.h"

namespace lumora::provider_http {

const std::string& openai_compatible_base(const BuildSettings& s, std::string_view kind) {
  for (const ProviderKind& row : kProviderKinds) {
    if (row.id == kind && row.base) return s.*row.base;
  }
  return s.openaiBase;
}

std::string trim_base(std::string_view text) {
  std::string_view t = trim_unicode_space(text);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return std::string(t);
}

std::string urlencoding_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace lumora::provider_http

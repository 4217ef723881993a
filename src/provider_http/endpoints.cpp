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

}  // namespace lumora::provider_http

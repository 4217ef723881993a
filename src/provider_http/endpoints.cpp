/*
 * Looks up the base address for a provider kind and vets one typed by a user. check_base_url trims
 * first, then tests scheme, authority and query on the text itself, so their specific messages win
 * over the parser's general failure.
 */
#include "provider_http/endpoints.h"

#include "base/text.h"
#include "http/url_parts.h"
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

Result<std::string> check_base_url(std::string_view text) {
  std::string base = trim_base(text);
  const std::string lower = ascii_lower(base);
  const std::size_t after_scheme = lower.starts_with("http://") ? 7 : lower.starts_with("https://") ? 8 : 0;
  if (after_scheme == 0) return fail(kBadBaseUrl);
  const std::string_view rest = std::string_view(base).substr(after_scheme);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) return fail(kBadBaseUrl);
  if (authority.find('@') != std::string_view::npos) {
    return fail("Base URL cannot hold a user name or password; put the key in the API key field.");
  }
  if (rest.find_first_of("?#") != std::string_view::npos) return fail("Base URL cannot have a query or a fragment.");
  auto parts = http::parse_url_parts(base);
  if (!parts || parts->host.empty()) return fail(kBadBaseUrl);
  return base;
}

}  // namespace lumora::provider_http

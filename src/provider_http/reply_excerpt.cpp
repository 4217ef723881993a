/*
 * Redacts before cutting, since a cut through a credential would leave a fragment that no longer
 * matches it. The ellipsis is added after the cut, so a shortened text can reach 4099 bytes.
 */
#include "provider_http/reply_excerpt.h"

#include "http/redaction.h"

namespace lumora::provider_http {

std::string reply_excerpt(std::string_view body, const std::vector<std::string>& credentials) {
  std::string text = http::redact_credentials(body, credentials);
  if (text.size() <= kReplyExcerptLimit) return text;
  std::size_t cut = kReplyExcerptLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  text.resize(cut);
  return text + "\xE2\x80\xA6";
}

}  // namespace lumora::provider_http

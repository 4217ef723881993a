/*
 * Lets libcurl split an address into a lower-cased scheme and host plus a port, so that
 * same_origin() can compare them as plain strings.
 */
#include "http/url_parts.h"

#include "base/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace lumora::http {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextDeleter {
  void operator()(char* p) const { curl_free(p); }
};

std::string part(CURLU* u, CURLUPart which, unsigned flags) {
  char* raw = nullptr;
  if (curl_url_get(u, which, &raw, flags) != CURLUE_OK || !raw) return {};
  std::unique_ptr<char, TextDeleter> owned(raw);
  return std::string(raw);
}


}  // namespace

Result<UrlParts> parse_url_parts(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return fail("out of memory");
  std::string text(url);
  // CURLU_NON_SUPPORT_SCHEME lets schemes unknown to libcurl through, so they reach the check
  // below and its clearer message.
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return fail(std::string("invalid address: ") + curl_url_strerror(rc));
  UrlParts p;
  p.scheme = ascii_lower(part(u.get(), CURLUPART_SCHEME, 0));
  if (p.scheme != "http" && p.scheme != "https") {
    return fail("the scheme '" + p.scheme + "' is not allowed (only http and https)");
  }
  p.host = ascii_lower(part(u.get(), CURLUPART_HOST, 0));
  // CURLU_DEFAULT_PORT fills in a missing port: an https address without one and one with ":443"
  // both give "443".
  p.port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return p;
}

}  // namespace lumora::http

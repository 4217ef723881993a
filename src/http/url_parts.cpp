#include "http/url_parts.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "http/http_client.h"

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

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool secret_name(std::string_view name) {
  std::string n = lower(std::string(name));
  return n == "key" || n == "sig" || n == "signature" || n.ends_with("key") || n.ends_with("_key") ||
         n.find("token") != std::string::npos || n.find("secret") != std::string::npos ||
         n.find("password") != std::string::npos;
}

// Spans [begin, end) of the secret query values and of any user info, in
// order and without overlaps.
std::vector<std::pair<std::size_t, std::size_t>> secret_spans(std::string_view url) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  // Only a "://" before any path, query or fragment opens an authority; one
  // inside the query is text, and taking it for one made spans overlap.
  std::size_t scheme_end = url.find("://");
  if (scheme_end != std::string_view::npos && url.find_first_of("/?#") > scheme_end) {
    std::size_t auth_begin = scheme_end + 3;
    std::size_t auth_end = url.find_first_of("/?#", auth_begin);
    if (auth_end == std::string_view::npos) auth_end = url.size();
    std::size_t at = url.substr(auth_begin, auth_end - auth_begin).rfind('@');
    if (at != std::string_view::npos) spans.emplace_back(auth_begin, auth_begin + at);
  }
  std::size_t q = url.find('?');
  if (q == std::string_view::npos) return spans;
  std::size_t end_all = url.find('#', q);
  if (end_all == std::string_view::npos) end_all = url.size();
  std::size_t pos = q + 1;
  while (pos <= end_all) {
    std::size_t amp = url.find('&', pos);
    if (amp == std::string_view::npos || amp > end_all) amp = end_all;
    std::string_view pair = url.substr(pos, amp - pos);
    std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && secret_name(pair.substr(0, eq)) && eq + 1 < pair.size()) {
      spans.emplace_back(pos + eq + 1, amp);
    }
    pos = amp + 1;
  }
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<std::size_t, std::size_t>> merged;
  for (auto span : spans) {
    if (!merged.empty() && span.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, span.second);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

}  // namespace

Result<UrlParts> parse_url_parts(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return fail("out of memory");
  std::string text(url);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return fail(std::string("invalid address: ") + curl_url_strerror(rc));
  UrlParts p;
  p.scheme = lower(part(u.get(), CURLUPART_SCHEME, 0));
  if (p.scheme != "http" && p.scheme != "https") {
    return fail("the scheme '" + p.scheme + "' is not allowed (only http and https)");
  }
  p.host = lower(part(u.get(), CURLUPART_HOST, 0));
  p.port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return p;
}

std::string redact_url(std::string_view url) {
  std::string out(url);
  auto spans = secret_spans(url);
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) out.replace(it->first, it->second - it->first, "REDACTED");
  return out;
}

std::string redact_secrets_in(std::string text, std::string_view url) {
  for (auto [b, e] : secret_spans(url)) {
    std::string secret(url.substr(b, e - b));
    if (secret.empty()) continue;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 8)) {
      text.replace(at, secret.size(), "REDACTED");
    }
  }
  return text;
}

}  // namespace lumora::http

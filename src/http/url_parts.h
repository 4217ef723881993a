#pragma once
// Address checks shared by the HTTP client: which addresses may be requested
// and whether a redirect stays on the same origin.

#include <string>
#include <string_view>

#include "base/result.h"

namespace lumora::http {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;
  std::string port;  // the scheme's default when the address names none

  bool same_origin(const UrlParts& o) const { return scheme == o.scheme && host == o.host && port == o.port; }
};

// Parses an absolute address; anything but http and https is refused.
Result<UrlParts> parse_url_parts(std::string_view url);

}  // namespace lumora::http

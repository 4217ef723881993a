#pragma once
// The page's content-security policy lets it reach its own origin and, when
// the build has one, the cloud service's origin (the page erases its usage
// events there itself). Nothing else: the origin is added to `connect-src`
// of the embedded index page as it is served.

#include <string>
#include <string_view>

namespace lumora::shell {

// "scheme://host[:port]" of an http or https `base`; empty when `base` is
// empty or not an address a policy may name safely.
std::string cloud_origin(std::string_view base);

// `html` with `origin` appended to its "connect-src 'self'" directive;
// unchanged when `origin` is empty or the directive is missing.
std::string index_page_with_origin(std::string_view html, std::string_view origin);

}  // namespace lumora::shell

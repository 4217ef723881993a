/*
 * Reduces a configured address to a bare origin and inserts it into the page's policy text.
 * index_page_with_origin inserts the origin as given, so the checking rests with cloud_origin,
 * whose empty result leaves the page unchanged.
 */
#include "shell/page_policy.h"

#include <algorithm>
#include <cctype>

namespace lumora::shell {
namespace {

bool host_char(unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; }

}  // namespace

std::string cloud_origin(std::string_view base) {
  std::string scheme;
  for (std::string_view s : {"https://", "http://"}) {
    if (base.size() >= s.size() && std::equal(s.begin(), s.end(), base.begin(), [](char a, char b) {
          return a == std::tolower(static_cast<unsigned char>(b));
        })) {
      scheme = std::string(s);
      base.remove_prefix(s.size());
      break;
    }
  }
  if (scheme.empty()) return {};
  std::string_view authority = base.substr(0, base.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return {};
  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 host contains colons itself, so the port is sought after the bracket:
  // "[::1]:80" splits into "[::1]" and "80".
  if (host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return {};
    std::string_view inside = host.substr(1, close - 1);
    if (inside.empty() || !std::all_of(inside.begin(), inside.end(), [](unsigned char c) {
          return std::isxdigit(c) || c == ':' || c == '.';
        }))
      return {};
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!port.empty() && port.front() != ':') return {};
    if (!port.empty()) port.remove_prefix(1);
  } else {
    auto colon = host.find(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
    }
    // A space, quote or semicolon in the host could alter the policy it is inserted into, so one
    // such character rejects the address.
    if (host.empty() || !std::all_of(host.begin(), host.end(), host_char)) return {};
  }
  // An empty port passes, and its colon is dropped below.
  if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }) || port.size() > 5) {
    return {};
  }
  std::string out = scheme;
  for (char c : host) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!port.empty()) out += ":" + std::string(port);
  return out;
}

std::string index_page_with_origin(std::string_view html, std::string_view origin) {
  constexpr std::string_view kDirective = "connect-src 'self'";
  std::string out(html);
  if (origin.empty()) return out;
  auto at = out.find(kDirective);
  if (at == std::string::npos) return out;
  // Only the first occurrence is extended; the leading space separates the origin from 'self'.
  out.insert(at + kDirective.size(), " " + std::string(origin));
  return out;
}

}  // namespace lumora::shell

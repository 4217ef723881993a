#include "provider_http/reply_excerpt.h"

#include <algorithm>

#include "provider_http/endpoints.h"

namespace lumora::provider_http {
namespace {

constexpr std::string_view kRedacted = "REDACTED";

bool credential_param(std::string_view name) {
  std::string n;
  for (char c : name) n += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (std::string_view known : {"key", "api_key", "apikey", "api-key", "token", "access_token", "auth", "secret",
                                 "password", "x-api-key"}) {
    if (n == known) return true;
  }
  return false;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

// As a JSON string would carry it (the characters a key may plausibly hold).
std::string json_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\' || c == '/') out += '\\';
    out += c;
  }
  return out;
}

void replace_all(std::string& text, std::string_view needle) {
  if (needle.empty()) return;
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, from)) {
    out.append(text, from, at - from);
    out += kRedacted;
    from = at + needle.size();
  }
  if (from == 0) return;
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

}  // namespace

std::vector<std::string> request_credentials(const http::Request& request) {
  std::vector<std::string> out;
  for (const auto& [name, value] : request.headers) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "authorization" || lower == "proxy-authorization") {
      out.push_back(value);
      if (auto space = value.find(' '); space != std::string::npos) out.push_back(value.substr(space + 1));
    } else if (credential_param(lower)) {
      out.push_back(value);
    }
  }
  std::string_view url = request.url;
  if (auto hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
  if (auto q = url.find('?'); q != std::string_view::npos) {
    std::string_view query = url.substr(q + 1);
    while (!query.empty()) {
      std::size_t amp = std::min(query.find('&'), query.size());
      std::string_view pair = query.substr(0, amp);
      std::size_t eq = pair.find('=');
      if (eq != std::string_view::npos && credential_param(percent_decode(pair.substr(0, eq)))) {
        out.emplace_back(pair.substr(eq + 1));
        out.push_back(percent_decode(pair.substr(eq + 1)));
      }
      query.remove_prefix(std::min(amp + 1, query.size()));
    }
  }
  std::erase_if(out, [](const std::string& c) { return c.empty(); });
  return out;
}

std::string reply_excerpt(std::string_view body, const std::vector<std::string>& credentials) {
  std::vector<std::string> forms;
  for (const auto& c : credentials) {
    forms.push_back(c);
    forms.push_back(urlencoding_encode(c));
    forms.push_back(json_escaped(c));
  }
  // Longest first, so that no shorter form leaves a piece of a longer one.
  std::sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::string text(body);
  for (const auto& form : forms) replace_all(text, form);
  if (text.size() <= kReplyExcerptLimit) return text;
  std::size_t cut = kReplyExcerptLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  text.resize(cut);
  return text + "\xE2\x80\xA6";
}

}  // namespace lumora::provider_http

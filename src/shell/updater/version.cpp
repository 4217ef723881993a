/*
 * Parses semantic versions and orders them. parse_version cuts off the prefix, build metadata and
 * pre-release part in turn, then requires three numbers. operator<=> compares those numbers first
 * and uses the pre-release identifiers only to break a tie.
 */
#include "shell/updater/version.h"

#include <cctype>
#include <charconv>

namespace lumora::updater {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Accepts "0" but not "01", and gives nullopt for a number too large for the type, which
// from_chars reports as an error.
std::optional<unsigned long long> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Empty pieces are kept, so "1..2" gives three pieces and the caller can reject the empty one.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Digits are compared by length and then as text, so "9" sorts before "10" and no number is
    // too long to compare.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier sorts before one with letters.
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // With equal numbers, the version without a pre-release part is the greater: 1.0.0-beta is below
  // 1.0.0.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  }
  // When all shared identifiers are equal, the longer list wins, so "beta" is below "beta.1".
  return a.pre.size() <=> b.pre.size();
}

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // Build metadata goes first because it may hold a dash: "1.0.0+a-b" must not read as a
  // pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string_view pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (pre.empty()) return std::nullopt;
  }
  auto parts = split(text, '.');
  if (parts.size() != 3) return std::nullopt;
  auto ma = number(parts[0]), mi = number(parts[1]), pa = number(parts[2]);
  if (!ma || !mi || !pa) return std::nullopt;
  Version v{*ma, *mi, *pa, {}};
  if (!pre.empty()) {
    for (auto id : split(pre, '.')) {
      if (id.empty()) return std::nullopt;
      for (char c : id)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return std::nullopt;
      v.pre.emplace_back(id);
    }
  }
  return v;
}

}  // namespace lumora::updater

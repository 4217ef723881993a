#include "calls/retry_wait.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "base/text.h"
#include "base/time_text.h"

namespace lumora::calls {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::system_clock;

const std::string* find_header(const std::vector<std::pair<std::string, std::string>>& headers,
                               std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (n == name) return &v;
  }
  return nullptr;
}

// A whole non-negative decimal number ("1", "1.5"); nothing else.
std::optional<double> plain_number(std::string_view s) {
  s = trim_ascii(s);
  if (s.empty() || !std::isdigit(static_cast<unsigned char>(s.front()))) return std::nullopt;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return std::nullopt;
  }
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

milliseconds from_seconds(double seconds) {
  return milliseconds(static_cast<long long>(std::ceil(std::min(seconds, 1e9) * 1000.0)));
}

milliseconds until(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return milliseconds(0);
  return std::chrono::duration_cast<milliseconds>(when - now + std::chrono::microseconds(999));
}

}  // namespace

const char* reason_name(RetryReason reason) {
  switch (reason) {
    case RetryReason::RateLimited:
      return "rate_limited";
    case RetryReason::Unavailable:
      return "unavailable";
    case RetryReason::Network:
      return "network";
  }
  return "network";
}

std::optional<RetryReason> retry_reason(const http::Outcome& outcome) {
  if (outcome.not_sent) return RetryReason::Network;
  switch (outcome.status) {
    case 429:
    case 529:
      return RetryReason::RateLimited;
    case 502:
    case 503:
    case 504:
      return RetryReason::Unavailable;
    default:
      return std::nullopt;
  }
}

bool is_overload(const http::Outcome& outcome) {
  return outcome.status == 429 || outcome.status == 529 || outcome.status == 503;
}

std::optional<milliseconds> parse_go_duration(std::string_view text) {
  std::string_view s = trim_ascii(text);
  if (s.empty()) return std::nullopt;
  double total_ms = 0;
  while (!s.empty()) {
    std::size_t n = 0;
    while (n < s.size() && (std::isdigit(static_cast<unsigned char>(s[n])) || s[n] == '.')) ++n;
    if (n == 0) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + n, value);
    if (ec != std::errc() || end != s.data() + n) return std::nullopt;
    s.remove_prefix(n);
    double unit = 0;
    if (s.starts_with("ms")) {
      unit = 1;
      s.remove_prefix(2);
    } else if (s.starts_with("h")) {
      unit = 3600e3;
      s.remove_prefix(1);
    } else if (s.starts_with("m")) {
      unit = 60e3;
      s.remove_prefix(1);
    } else if (s.starts_with("s")) {
      unit = 1e3;
      s.remove_prefix(1);
    } else {
      return std::nullopt;
    }
    total_ms += value * unit;
  }
  if (!std::isfinite(total_ms) || total_ms > 1e12) return std::nullopt;
  return milliseconds(static_cast<long long>(std::ceil(total_ms)));
}

std::optional<milliseconds> asked_wait(const std::vector<std::pair<std::string, std::string>>& headers,
                                       Clock::time_point now) {
  auto capped = [](milliseconds w) { return std::min(w, kMaxAskedWait); };
  if (const std::string* v = find_header(headers, "retry-after-ms")) {
    if (auto ms = plain_number(*v)) return capped(milliseconds(static_cast<long long>(std::ceil(std::min(*ms, 1e12)))));
  }
  if (const std::string* v = find_header(headers, "retry-after")) {
    if (auto seconds = plain_number(*v)) return capped(from_seconds(*seconds));
    if (auto when = parse_http_date(*v)) return capped(until(*when, now));
  }
  std::optional<milliseconds> reset;
  for (const char* name : {"x-ratelimit-reset-requests", "x-ratelimit-reset-tokens"}) {
    if (const std::string* v = find_header(headers, name)) {
      if (auto d = parse_go_duration(*v)) reset = std::max(reset.value_or(milliseconds(0)), *d);
    }
  }
  if (reset) return capped(*reset);
  for (const auto& [name, value] : headers) {
    if (!name.starts_with("anthropic-ratelimit-") || !name.ends_with("-reset")) continue;
    if (auto when = parse_rfc3339(value)) reset = std::max(reset.value_or(milliseconds(0)), until(*when, now));
  }
  if (reset) return capped(*reset);
  return std::nullopt;
}

milliseconds backoff(int retry, double jitter, milliseconds base, milliseconds cap) {
  const int doublings = std::clamp(retry - 1, 0, 30);
  const double wait = static_cast<double>(base.count()) * std::pow(2.0, doublings) *
                      (1.0 + 0.2 * std::clamp(jitter, -1.0, 1.0));
  return std::min(cap, milliseconds(std::llround(wait)));
}

}  // namespace lumora::calls

/*
 * Builds the answer a fake provider gives once its limit is passed: status 429, an error body
 * chosen by the request path and headers chosen by the configured form. Settings come in through
 * from_json, is_chat_request tells which requests count as chat, and limited_reply puts the answer
 * together. Body and headers are picked independently, so any family's body can go out with any
 * header form. Nothing here keeps state: counting the requests in flight and waiting out
 * latency_ms are left to the caller.
 */
#include "rate_limit.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace lumora::fakes {
namespace {

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string utc_text(std::chrono::system_clock::time_point when, const char* format) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// The whole text must be a finite number of zero or more; anything else counts as 1 second. "1.5"
// gives 1.5, while "-2", "inf" and "2s" each give 1.0.
double seconds_of(const std::string& text) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(v) && v >= 0 ? v : 1.0;
}

// Rounds to three decimals, then strips the zeros and a bare point: 1.5 goes "1.500" to "1.5", and
// 2 goes "2.000", "2.", "2". The point stops the zero loop, so 100 keeps its own zeros.
std::string trimmed_number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

RateLimit RateLimit::from_json(const json& j) {
  RateLimit r;
  if (!j.is_object()) return r;
  // contains() comes first because operator[] on a const json requires the key to exist. A member
  // of the wrong type is ignored and the default stays.
  if (j.contains("concurrent") && j["concurrent"].is_number()) r.concurrent = j["concurrent"].get<int>();
  if (j.contains("latencyMs") && j["latencyMs"].is_number()) r.latency_ms = j["latencyMs"].get<int>();
  if (j.contains("retryAfter")) {
    // A number is kept as its JSON text, so 2 and "2" both end up as "2".
    r.retry_after = j["retryAfter"].is_string() ? j["retryAfter"].get<std::string>() : j["retryAfter"].dump();
  }
  if (j.contains("headerForm") && j["headerForm"].is_string()) r.header_form = j["headerForm"].get<std::string>();
  return r;
}

bool is_chat_request(const RecordedRequest& r) {
  if (r.method != "POST") return false;
  const std::string& p = r.path;
  return p.rfind("/fal-run/", 0) == 0 || ends_with(p, "/chat/completions") || ends_with(p, "/messages") ||
         ends_with(p, ":generateContent") || ends_with(p, ":streamGenerateContent") || ends_with(p, "/chat");
}

std::string go_duration(double seconds) {
  // Examples by range: 0.25 gives "250ms", 1.5 gives "1.5s", 360 gives "6m0s" and 3661.5 gives
  // "1h1m1.5s".
  if (seconds < 1) return trimmed_number(seconds * 1000) + "ms";
  if (seconds < 60) return trimmed_number(seconds) + "s";
  const long whole = static_cast<long>(seconds);
  std::string out;
  if (whole >= 3600) out += std::to_string(whole / 3600) + "h";
  out += std::to_string(whole % 3600 / 60) + "m";
  // whole - whole % 60 is the part already written as hours and minutes; subtracting it from the
  // unrounded value keeps the fraction. For 90.5 that is 90.5 - 60 = 30.5.
  return out + trimmed_number(seconds - static_cast<double>(whole - whole % 60)) + "s";
}

LimitedReply limited_reply(const RecordedRequest& r, const RateLimit& limit) {
  const std::string& p = r.path;
  LimitedReply out;
  out.reply.status = 429;
  if (p.rfind("/fal-run/", 0) == 0) {
    out.reply.body = json{{"detail", "Rate limit exceeded. Too many concurrent requests."}}.dump();
  } else if (ends_with(p, "/messages")) {
    out.reply.body = json{{"type", "error"},
                          {"error", {{"type", "rate_limit_error"},
                                     {"message", "Number of concurrent connections has exceeded your rate limit."}}}}
                         .dump();
  } else if (ends_with(p, ":generateContent") || ends_with(p, ":streamGenerateContent")) {
    out.reply.body = json{{"error", {{"code", 429},
                                     {"message", "Resource has been exhausted (e.g. check quota)."},
                                     {"status", "RESOURCE_EXHAUSTED"}}}}
                         .dump();
  } else if (ends_with(p, "/chat/completions")) {
    out.reply.body = json{{"error", {{"message", "Rate limit reached for requests."},
                                     {"type", "requests"},
                                     {"param", nullptr},
                                     {"code", "rate_limit_exceeded"}}}}
                         .dump();
  } else {
    out.reply.body = json{{"message", "You are past the limit of concurrent API calls."}}.dump();
  }
  const double seconds = seconds_of(limit.retry_after);
  // The cast to the clock's own duration is needed because adding a double-based duration would
  // give a time point that to_time_t does not take.
  const auto when = std::chrono::system_clock::now() +
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
  const std::string& form = limit.header_form;
  if (form == "retry-after") {
    // Sent exactly as configured, without passing through seconds_of, so a text that is not a
    // number reaches the client unchanged.
    out.headers["Retry-After"] = limit.retry_after;
  } else if (form == "retry-after-date") {
    // Whole seconds only; rounded up so the wait is never shorter than asked.
    out.headers["Retry-After"] = utc_text(when + std::chrono::milliseconds(999), "%a, %d %b %Y %H:%M:%S GMT");
  } else if (form == "retry-after-ms") {
    out.headers["retry-after-ms"] = trimmed_number(seconds * 1000);
  } else if (form == "x-ratelimit-reset-requests") {
    out.headers["x-ratelimit-limit-requests"] = std::to_string(limit.concurrent);
    out.headers["x-ratelimit-remaining-requests"] = "0";
    out.headers["x-ratelimit-reset-requests"] = go_duration(seconds);
  } else if (form == "anthropic-ratelimit-requests-reset") {
    // utc_text has no fraction of a second, so the milliseconds are added by hand, padded to three
    // digits: 7 becomes ".007".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms));
    out.headers["anthropic-ratelimit-requests-limit"] = std::to_string(limit.concurrent);
    out.headers["anthropic-ratelimit-requests-remaining"] = "0";
    out.headers["anthropic-ratelimit-requests-reset"] = utc_text(when, "%Y-%m-%dT%H:%M:%S") + frac + "Z";
  }
  // "none", like any form not named above, leaves the header map empty, so the client gets just
  // the status and the body.
  return out;
}

}  // namespace lumora::fakes

#pragma once
// Times written as text by peers: RFC 3339 stamps, HTTP dates and UTC
// calendar fields.

#include <chrono>
#include <optional>
#include <string_view>

namespace lumora {

// The instant of a UTC calendar time (month 1–12); nothing for fields out of
// range or years the clock cannot hold (before 1678, after 2261).
std::optional<std::chrono::system_clock::time_point> utc_time(int year, int month, int day, int hour, int minute,
                                                              double second);

// "2026-12-17T03:50:00Z", "2026-12-17T03:50:00.25+01:00"; surrounding
// white space is ignored, anything else malformed gives nothing.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

// "Sun, 06 Nov 1994 08:49:37 GMT", the form HTTP requires senders to use.
std::optional<std::chrono::system_clock::time_point> parse_http_date(std::string_view text);

}  // namespace lumora

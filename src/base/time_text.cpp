#include "base/time_text.h"

#include <cctype>
#include <ctime>

#include "base/text.h"

namespace lumora {
namespace {

using Clock = std::chrono::system_clock;

std::optional<int> digits(std::string_view s) {
  int v = 0;
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

int month_index(std::string_view m) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) {
    if (m == kMonths[i]) return i;
  }
  return -1;
}

}  // namespace

std::optional<Clock::time_point> utc_time(int year, int month, int day, int hour, int minute, double second) {
  // The clock counts nanoseconds in 64 bits: years past its range would wrap.
  if (year < 1678 || year > 2261) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second >= 61) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = 0;
  const std::time_t t = timegm(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return Clock::from_time_t(t) + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(second));
}

std::optional<Clock::time_point> parse_rfc3339(std::string_view s) {
  s = trim_ascii(s);
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' ||
      s[16] != ':') {
    return std::nullopt;
  }
  auto year = digits(s.substr(0, 4));
  auto month = digits(s.substr(5, 2));
  auto day = digits(s.substr(8, 2));
  auto hour = digits(s.substr(11, 2));
  auto minute = digits(s.substr(14, 2));
  auto second = digits(s.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  std::size_t i = 19;
  double fraction = 0;
  if (i < s.size() && s[i] == '.') {
    double scale = 0.1;
    ++i;
    const std::size_t start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      fraction += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  std::string_view zone = s.substr(i);
  int offset_minutes = 0;
  if (zone == "Z" || zone == "z") {
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    auto zh = digits(zone.substr(1, 2));
    auto zm = digits(zone.substr(4, 2));
    if (!zh || !zm || *zh > 23 || *zm > 59) return std::nullopt;
    offset_minutes = (*zh * 60 + *zm) * (zone[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  auto t = utc_time(*year, *month, *day, *hour, *minute, *second + fraction);
  if (!t) return std::nullopt;
  return *t - std::chrono::minutes(offset_minutes);
}


std::optional<Clock::time_point> parse_http_date(std::string_view s) {
  s = trim_ascii(s);
  if (s.size() != 29 || s[3] != ',' || s.substr(25) != " GMT") return std::nullopt;
  auto day = digits(s.substr(5, 2));
  int month = month_index(s.substr(8, 3));
  auto year = digits(s.substr(12, 4));
  auto hour = digits(s.substr(17, 2));
  auto minute = digits(s.substr(20, 2));
  auto second = digits(s.substr(23, 2));
  if (!day || !year || !hour || !minute || !second || s[19] != ':' || s[22] != ':') return std::nullopt;
  return utc_time(*year, month + 1, *day, *hour, *minute, *second);
}

}  // namespace lumora

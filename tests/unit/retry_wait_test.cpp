// The retry decision and the waits read from a failed reply's headers.

#include "calls/retry_wait.h"

#include <gtest/gtest.h>

#include <tuple>

namespace lumora::calls {
namespace {

using std::chrono::milliseconds;
using Headers = std::vector<std::pair<std::string, std::string>>;

// 2026-12-17T03:00:00Z
const auto kNow = std::chrono::system_clock::from_time_t(1797476400);

TEST(AskedWait, ReadsEveryHeaderForm) {
  struct Case {
    Headers headers;
    std::optional<long long> ms;
  };
  const Case cases[] = {
      {{{"retry-after", "3"}}, 3000},
      {{{"retry-after", "1.5"}}, 1500},
      {{{"retry-after", " 2 "}}, 2000},
      {{{"retry-after", "0"}}, 0},
      {{{"retry-after", "Thu, 17 Dec 2026 03:00:07 GMT"}}, 7000},
      {{{"retry-after", "Thu, 17 Dec 2026 02:59:00 GMT"}}, 0},  // in the past
      {{{"retry-after-ms", "250"}}, 250},
      {{{"retry-after-ms", "250"}, {"retry-after", "9"}}, 250},
      {{{"x-ratelimit-reset-requests", "1.5s"}}, 1500},
      {{{"x-ratelimit-reset-requests", "250ms"}}, 250},
      {{{"x-ratelimit-reset-tokens", "6m0s"}}, 60000},  // capped
      {{{"x-ratelimit-reset-requests", "2s"}, {"x-ratelimit-reset-tokens", "3.5s"}}, 3500},
      {{{"x-ratelimit-reset-requests", "4s"}, {"x-ratelimit-reset-tokens", "20ms"}}, 4000},
      {{{"anthropic-ratelimit-requests-reset", "2026-12-17T03:00:04Z"}}, 4000},
      {{{"anthropic-ratelimit-tokens-reset", "2026-12-17T03:00:02.5Z"}}, 2500},
      {{{"anthropic-ratelimit-requests-reset", "2026-12-17T04:00:05+01:00"}}, 5000},
      {{{"anthropic-ratelimit-requests-reset", "2026-12-17T03:00:01Z"},
        {"anthropic-ratelimit-output-tokens-reset", "2026-12-17T03:00:06Z"}},
       6000},
      {{{"retry-after", "86400"}}, 60000},  // capped
      // Malformed values are ignored, and the next form is read.
      {{{"retry-after", "soon"}}, std::nullopt},
      {{{"retry-after", "-1"}}, std::nullopt},
      {{{"retry-after", "1e3"}}, std::nullopt},
      {{{"retry-after", "Thu, 17 Dec 2026 25:00:00 GMT"}}, std::nullopt},
      {{{"retry-after-ms", "abc"}, {"retry-after", "2"}}, 2000},
      {{{"x-ratelimit-reset-requests", "1.5"}}, std::nullopt},
      {{{"x-ratelimit-reset-requests", "s"}}, std::nullopt},
      {{{"x-ratelimit-reset-requests", "3d"}}, std::nullopt},
      {{{"anthropic-ratelimit-requests-reset", "tomorrow"}}, std::nullopt},
      {{{"anthropic-ratelimit-requests-reset", "2026-12-17 03:00:04"}}, std::nullopt},
      // Years the clock cannot hold would wrap into the past.
      {{{"anthropic-ratelimit-requests-reset", "9999-12-17T03:00:04Z"}}, std::nullopt},
      {{{"retry-after", "Thu, 17 Dec 9999 03:00:07 GMT"}}, std::nullopt},
      {{{"x-request-id", "3"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = asked_wait(c.headers, kNow);
    std::string shown;
    for (const auto& [n, v] : c.headers) shown += n + ": " + v + "; ";
    ASSERT_EQ(got.has_value(), c.ms.has_value()) << shown;
    if (got) EXPECT_EQ(got->count(), *c.ms) << shown;
  }
}

TEST(Backoff, DoublesWithJitterAndStopsAtTheCap) {
  const std::tuple<int, double, long long> cases[] = {
      {1, 0.0, 1000}, {2, 0.0, 2000}, {3, 0.0, 4000}, {3, 1.0, 4800},
      {3, -1.0, 3200}, {1, 5.0, 1200}, {7, 0.0, 60000}, {40, 1.0, 60000}};
  for (auto [retry, jitter, ms] : cases) {
    EXPECT_EQ(backoff(retry, jitter).count(), ms) << retry << " " << jitter;
  }
}

TEST(RetryReason, NamesOnlyWhatMayBeSentAgain) {
  const std::tuple<long, bool, const char*> cases[] = {
      {429, false, "rate_limited"}, {529, false, "rate_limited"}, {502, false, "unavailable"},
      {503, false, "unavailable"},  {504, false, "unavailable"},  {0, true, "network"},
      {400, false, nullptr},        {401, false, nullptr},        {404, false, nullptr},
      {500, false, nullptr},        {200, false, nullptr},        {0, false, nullptr}};
  for (auto [status, not_sent, name] : cases) {
    http::Outcome o;
    o.status = status;
    o.not_sent = not_sent;
    auto reason = retry_reason(o);
    if (!name) {
      EXPECT_FALSE(reason) << status;
    } else {
      ASSERT_TRUE(reason) << status;
      EXPECT_STREQ(reason_name(*reason), name) << status;
    }
  }
}

}  // namespace
}  // namespace lumora::calls

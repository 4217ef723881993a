// Chat calls through the scheduler: the dispatcher, a real database and the
// fake providers over loopback, rate-limited or scripted to fail.

#include "calls/call_scheduler.h"

#include <gmock/gmock.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/app_state.h"
#include "base/ids.h"
#include "commands/command_table.h"
#include "db/sqlite.h"
#include "provider_test_support.h"

namespace lumora::testing {
namespace {

namespace fs = std::filesystem;

// Answers collected from many invocations at once.
class Answers {
 public:
  // The callback keeps a pointer to this object, so a test must wait for as many answers as it
  // asked for before the object goes out of scope. Notifying under the lock keeps the waiter from
  // returning before notify_all is done.
  Reply reply() {
    return [this](Result<json> r) {
      std::lock_guard lock(mu_);
      results_.push_back(std::move(r));
      changed_.notify_all();
    };
  }
  // Results come in order of arrival, not of invocation. There is no timeout: a call that is never
  // answered hangs the test here.
  std::vector<Result<json>> wait_for(std::size_t n) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return results_.size() >= n; });
    return results_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Result<json>> results_;
};

// Each test gets its own data directory and a dispatcher with 8 workers. Events may arrive on
// other threads, so events_ is touched only under events_mu_.
class CallSchedulerTest : public FakeProviderTest {
 protected:
  void SetUp() override {
    FakeProviderTest::SetUp();
    dir_ = fs::temp_directory_path() / ("lumora-calls-" + new_uuid());
    auto state = setup_app_state(dir_, settings());
    ASSERT_TRUE(state.ok()) << state.error();
    (*state)->events.attach([this](std::string_view name, const json& payload) {
      std::lock_guard lock(events_mu_);
      events_.push_back({{"event", name}, {"payload", payload}});
      event_seen_.notify_all();
    });
    dispatcher_ = std::make_unique<Dispatcher>(*state, command_table(), 8);
  }
  // The order matters: resetting the fake releases replies it is still delaying, so no worker is
  // stuck on one when the dispatcher goes, and the directory is removed only after its user.
  void TearDown() override {
    fake().reset();
    dispatcher_.reset();
    fs::remove_all(dir_);
  }

  std::string add_provider(const char* kind, json extra = json::object()) {
    json input{{"name", std::string("P ") + kind}, {"providerKind", kind}, {"apiKey", "k-1"}};
    // Fields in extra are added to the defaults and replace those of the same name.
    input.update(extra);
    auto r = invoke(*dispatcher_, "providers_upsert", {{"input", input}});
    EXPECT_TRUE(r.ok()) << r.error();
    // An ASSERT cannot be used in a function that returns a value, so a failed upsert is recorded
    // and yields an empty id.
    return r.ok() ? (*r)["id"].get<std::string>() : std::string();
  }
  json chat_args(const std::string& provider_id, std::optional<std::string> task_id = std::nullopt) {
    json args{{"input", {{"providerId", provider_id},
                         {"modelId", "m-1"},
                         {"messages", json::array({{{"role", "user"}, {"content", "hi"}}})},
                         {"parameters", json::object()}}}};
    if (task_id) args["taskId"] = *task_id;
    return args;
  }
  Result<json> chat(const std::string& provider_id) { return invoke(*dispatcher_, "chat_completion_invoke", chat_args(provider_id)); }
  // Without a value for times the answer repeats for every matching request, which the tests that
  // use up all attempts rely on. A failing status carries the body "busy", seen again in the
  // expected error texts.
  void script(const std::string& path, int status, std::map<std::string, std::string> headers,
              std::optional<int> times, int delay_ms = 0) {
    fakes::Script s;
    s.method = "POST";
    s.path = path;
    s.status = status;
    s.body = status == 200 ? "" : "busy";
    s.headers = std::move(headers);
    s.times = times;
    s.delay_ms = delay_ms;
    fake().script(std::move(s));
  }
  // Returns the oldest event, not the newest, so a test that loops over cases has to clear events_
  // between them.
  json wait_for_event() {
    std::unique_lock lock(events_mu_);
    event_seen_.wait(lock, [&] { return !events_.empty(); });
    return events_.front();
  }
  std::size_t chat_requests(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : fake().requests()) n += r.path == path;
    return n;
  }

  fs::path dir_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::mutex events_mu_;
  std::condition_variable event_seen_;
  std::vector<json> events_;
};

constexpr const char* kOpenAiChat = "/oa/v1/chat/completions";

TEST_F(CallSchedulerTest, NeverHasMoreInFlightThanTheSettingAndEveryCallIsAnswered) {
  std::string id = add_provider("openai", {{"maxParallelRequests", 3}});
  // The fake would take 100 at once, so the peak of 3 can only come from the provider's setting.
  // The latency keeps calls overlapping long enough to reach it.
  fake().rate_limit({{"concurrent", 100}, {"latencyMs", 100}});
  Answers answers;
  for (int i = 0; i < 12; ++i) dispatcher_->invoke("chat_completion_invoke", chat_args(id), answers.reply());
  for (const auto& r : answers.wait_for(12)) EXPECT_TRUE(r.ok()) << r.error();
  auto counts = fake().rate_counts();
  EXPECT_EQ(counts.answered, 12);
  EXPECT_EQ(counts.max_in_flight, 3);
}

TEST_F(CallSchedulerTest, RateLimitedCallsWaitAndAllEndAnsweredWithFewerInFlight) {
  std::string id = add_provider("openai", {{"maxParallelRequests", 8}, {"maxAttempts", 10}});
  fake().rate_limit({{"concurrent", 2}, {"latencyMs", 100}, {"retryAfter", "0.2"}, {"headerForm", "retry-after"}});
  Answers answers;
  for (int i = 0; i < 10; ++i) dispatcher_->invoke("chat_completion_invoke", chat_args(id), answers.reply());
  int attempts = 0;
  for (const auto& r : answers.wait_for(10)) {
    ASSERT_TRUE(r.ok()) << r.error();
    attempts += (*r)["attempts"].get<int>();
  }
  auto counts = fake().rate_counts();
  EXPECT_EQ(counts.answered, 10);
  EXPECT_GT(counts.limited, 0);
  // Every request the fake saw, answered or refused, must be counted as an attempt by some call:
  // 10 answers and 7 refusals would need a sum of 17.
  EXPECT_EQ(attempts, counts.answered + counts.limited);
  EXPECT_LE(counts.max_in_flight, 2);
  // One wave of 429s halves the lane's limit once, not once per reply.
  EXPECT_GE(dispatcher_->state().calls.limit(id), 1);
  EXPECT_LT(dispatcher_->state().calls.limit(id), 8);
}

TEST_F(CallSchedulerTest, HonoursEachHeaderFormOfTheFake) {
  struct Case {
    const char* kind;
    const char* form;
    long long min_ms;
    long long max_ms;
  };
  // The two forms that name a point in time lose some of the second on the way or to rounding, so
  // they get a range; forms that give a span must come out exact.
  const Case cases[] = {
      {"openai", "retry-after", 1000, 1000},
      {"anthropic", "retry-after-date", 1, 2000},
      {"openai", "retry-after-ms", 1000, 1000},
      {"groq", "x-ratelimit-reset-requests", 1000, 1000},
      {"anthropic", "anthropic-ratelimit-requests-reset", 1, 1000},
      {"google", "none", 800, 1200},  // backoff, 1 s ± 20 %
      {"cohere", "retry-after", 1000, 1000},
  };
  for (const auto& c : cases) {
    fake().reset();
    {
      std::lock_guard lock(events_mu_);
      events_.clear();
    }
    std::string id = add_provider(c.kind, {{"maxParallelRequests", 2}});
    // Two calls meet a provider that takes one: one is answered, the other refused. The 300 ms
    // reply is over before the wait of about a second ends, so the retry finds room and the
    // attempts add up to 1 + 2 = 3.
    fake().rate_limit({{"concurrent", 1}, {"latencyMs", 300}, {"retryAfter", "1"}, {"headerForm", c.form}});
    Answers answers;
    for (int i = 0; i < 2; ++i) {
      // Both calls share a task id because either may be the one refused, and the event must carry
      // the id in both cases.
      dispatcher_->invoke("chat_completion_invoke", chat_args(id, std::string("t-") + c.form), answers.reply());
    }
    int attempts = 0;
    for (const auto& r : answers.wait_for(2)) {
      ASSERT_TRUE(r.ok()) << c.form << ": " << r.error();
      attempts += (*r)["attempts"].get<int>();
    }
    EXPECT_EQ(attempts, 3) << c.form;
    json event = wait_for_event();
    EXPECT_EQ(event["event"], "chat_completion_wait") << c.form;
    const json& p = event["payload"];
    EXPECT_EQ(p["taskId"], std::string("t-") + c.form);
    // The event counts the attempt about to be made, not the one that failed. The maximum of 4 is
    // the default, as this provider sets none.
    EXPECT_EQ(p["attempt"], 2) << c.form;
    EXPECT_EQ(p["maxAttempts"], 4) << c.form;
    EXPECT_EQ(p["reason"], "rate_limited") << c.form;
    EXPECT_GE(p["retryInMs"].get<long long>(), c.min_ms) << c.form;
    EXPECT_LE(p["retryInMs"].get<long long>(), c.max_ms) << c.form;
  }
}

TEST_F(CallSchedulerTest, RetriesUntilTheProviderAnswers) {
  std::string id = add_provider("openai");
  // Each script serves one request, and the newest is used first, so the 503 comes before the 429;
  // the third request gets the fake's normal echo.
  script(kOpenAiChat, 429, {{"retry-after-ms", "20"}}, 1);
  script(kOpenAiChat, 503, {{"retry-after-ms", "20"}}, 1);
  auto r = chat(id);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["text"], "echo from m-1: hi");
  EXPECT_EQ((*r)["attempts"], 3);
  EXPECT_EQ(chat_requests(kOpenAiChat), 3u);
}

TEST_F(CallSchedulerTest, AfterTheLastAttemptFailsWithTheProvidersTextUnchanged) {
  // The second number is the total of requests, not of retries: with 1, the 429 fails the call
  // without any wait.
  const std::tuple<int, int, const char*> cases[] = {
      {502, 2, "chat failed (502 Bad Gateway): busy"},
      {529, 3, "chat failed (529 <unknown status code>): busy"},
      {429, 1, "chat failed (429 Too Many Requests): busy"},
  };
  for (auto [status, max_attempts, text] : cases) {
    fake().reset();
    std::string id = add_provider("openai", {{"maxAttempts", max_attempts}});
    script(kOpenAiChat, status, {{"retry-after-ms", "10"}}, std::nullopt);
    auto r = chat(id);
    ASSERT_FALSE(r.ok()) << status;
    EXPECT_EQ(r.error(), text);
    EXPECT_EQ(chat_requests(kOpenAiChat), static_cast<std::size_t>(max_attempts)) << status;
  }
}

TEST_F(CallSchedulerTest, FailuresThatARetryCannotMendAreNotSentAgain) {
  for (int status : {400, 401, 403, 404, 500}) {
    fake().reset();
    std::string id = add_provider("openai");
    // The header invites an immediate retry, so a single request shows that the status alone
    // decides.
    script(kOpenAiChat, status, {{"retry-after", "0"}}, std::nullopt);
    auto r = chat(id);
    ASSERT_FALSE(r.ok()) << status;
    EXPECT_EQ(chat_requests(kOpenAiChat), 1u) << status;
  }
}

TEST_F(CallSchedulerTest, AConnectionThatNeverOpenedIsTriedAgain) {
  // A port that refuses: nothing was sent, so each attempt may go again.
  BuildSettings s = settings();
  s.openaiBase = "http://127.0.0.1:9/v1";
  auto state = setup_app_state(dir_ / "refused", s);
  ASSERT_TRUE(state.ok()) << state.error();
  std::vector<json> waits;
  std::mutex mu;
  (*state)->events.attach([&](std::string_view, const json& p) {
    std::lock_guard lock(mu);
    waits.push_back(p);
  });
  // Declared after waits and mu, which the event handler uses, so the dispatcher is destroyed
  // while both still exist.
  Dispatcher d(*state, command_table(), 4);
  auto p = invoke(d, "providers_upsert",
                  {{"input", {{"name", "R"}, {"providerKind", "openai"}, {"apiKey", "k"}, {"maxAttempts", 2}}}});
  ASSERT_TRUE(p.ok()) << p.error();
  json args = chat_args((*p)["id"].get<std::string>(), "t-net");
  auto r = invoke(d, "chat_completion_invoke", args);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), ::testing::StartsWith("error sending request for url (http://127.0.0.1:9/v1/chat/completions)"));
  std::lock_guard lock(mu);
  // Two attempts have one wait between them; no event follows the last failure.
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0]["reason"], "network");
}

TEST_F(CallSchedulerTest, StopEndsACallWaitingOnALongRetryAfterAtOnce) {
  std::string id = add_provider("openai");
  script(kOpenAiChat, 429, {{"Retry-After", "30"}}, 1);
  Answers answers;
  dispatcher_->invoke("chat_completion_invoke", chat_args(id, "t-stop"), answers.reply());
  // The event shows that the call has entered its wait. Cancelling earlier could catch it while
  // the request is still being sent and would test something else.
  json event = wait_for_event();
  EXPECT_EQ(event["payload"]["retryInMs"], 30000);
  ASSERT_TRUE(invoke(*dispatcher_, "chat_completion_cancel", {{"taskId", "t-stop"}}).ok());
  auto results = answers.wait_for(1);
  ASSERT_FALSE(results[0].ok());
  EXPECT_EQ(results[0].error(), "Stopped");
  // Had the wait run out, the second request would have been answered.
  EXPECT_EQ(chat_requests(kOpenAiChat), 1u);
  EXPECT_EQ(dispatcher_->state().tasks.size(), 0u);
}

TEST_F(CallSchedulerTest, AThousandQueuedCallsToOneProviderDoNotHoldUpAnother) {
  std::string slow = add_provider("openai", {{"maxParallelRequests", 1}});
  std::string other = add_provider("anthropic");
  // The first call to the slow provider hangs until the fake is reset (the
  // newest script is used first).
  fake().script([] {
    fakes::Script s;
    s.method = "POST";
    s.path = kOpenAiChat;
    s.body = R"({"choices":[{"message":{"content":"late"}}]})";
    return s;
  }());
  // Ten minutes, for one request only: it holds the provider's single slot for the whole test.
  script(kOpenAiChat, 200, {}, 1, 600000);
  Answers slow_answers;
  for (int i = 0; i < 1000; ++i) {
    // All thousand calls share one task id, so a single cancel ends the running call and the
    // queued ones.
    dispatcher_->invoke("chat_completion_invoke", chat_args(slow, "slow-run"), slow_answers.reply());
  }
  // 8 pool workers, 1000 calls waiting for one slot: the other provider
  // still gets a worker and an answer.
  auto r = chat(other);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["text"], "echo from m-1: hi");
  ASSERT_TRUE(invoke(*dispatcher_, "chat_completion_cancel", {{"taskId", "slow-run"}}).ok());
  auto results = slow_answers.wait_for(1000);
  for (const auto& s : results) {
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "Stopped");
  }
  // Only the hanging call ever reached the fake; the other 999 ended in the queue without being
  // sent.
  EXPECT_EQ(chat_requests(kOpenAiChat), 1u);
}

// The lane's adaptive limit, driven by attempts that answer at once.
TEST(SchedulerLane, HalvesOnceAWaveOnOverloadAndGrowsBackAfterSuccesses) {
  calls::Scheduler scheduler({std::chrono::milliseconds(1), std::chrono::milliseconds(1)});
  // Work runs inside submit, so the limit can be read as soon as run returns.
  calls::Executor inline_run = [](std::function<void()> fn) -> Status {
    fn();
    return {};
  };
  auto run = [&](long status) {
    calls::Call c;
    c.lane = "p";
    c.max_parallel = 8;
    c.max_attempts = 1;
    c.attempt = [status](http::Outcome& o) -> Result<json> {
      o.status = status;
      if (status == 200) return json::object();
      return fail("failed");
    };
    c.done = [](Result<json>, int) {};
    scheduler.submit(std::move(c), inline_run);
  };
  run(200);
  EXPECT_EQ(scheduler.limit("p"), 8);
  // Each call ends before the next starts, so every overload status here is a wave of its own and
  // halves the limit: 8, 4, 2.
  run(429);
  EXPECT_EQ(scheduler.limit("p"), 4);
  run(503);
  EXPECT_EQ(scheduler.limit("p"), 2);
  run(502);  // unavailable, but no sign of overload
  EXPECT_EQ(scheduler.limit("p"), 2);
  // The first of these takes the limit from 2 to 1; the second leaves it there, as a lane at 0
  // could never send again.
  run(529);
  run(429);
  EXPECT_EQ(scheduler.limit("p"), 1);
  run(200);
  EXPECT_EQ(scheduler.limit("p"), 2);
  // Growth gets slower as the limit rises: one success took it from 1 to 2, but going from 2 to 3
  // takes two.
  run(200);
  run(200);
  EXPECT_EQ(scheduler.limit("p"), 3);
  // At one success per unit of the current limit, 3 to 8 needs 3 + 4 + 5 + 6 + 7 = 25. The rest of
  // the hundred show that growth stops at max_parallel.
  for (int i = 0; i < 100; ++i) run(200);
  EXPECT_EQ(scheduler.limit("p"), 8);
}

}  // namespace
}  // namespace lumora::testing

// Streamed chat through the dispatcher: chat_completion_invoke with "stream"
// emits "chat_completion_delta" events whose texts join to the answer's text,
// paced per task, with the partial text out before a failure's answer.

#include <gmock/gmock.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/app_state.h"
#include "base/ids.h"
#include "commands/command_table.h"
#include "provider_test_support.h"

namespace lumora::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs the chat command against a fake provider server and compares three things: the events seen
// on the way, the final answer and the requests the server recorded. A listener attached in SetUp
// stores each delta with its arrival time under mu_, and the helpers read that list under the same
// lock. call() blocks until the answer and copies the deltas inside the answer callback, so a test
// sees just what went out before it. Deltas pile up for the whole test, so calls are told apart by
// their task ids.
struct Delta {
  std::string task_id;
  std::string text;
  Clock::time_point at;
};

class ChatStreamCommandsTest : public FakeProviderTest {
 protected:
  // A failed ASSERT in SetUp makes the framework skip the test body but still run TearDown, which
  // copes with a dispatcher_ that was not created.
  void SetUp() override {
    FakeProviderTest::SetUp();
    dir_ = fs::temp_directory_path() / ("lumora-stream-" + new_uuid());
    auto state = setup_app_state(dir_, settings());
    ASSERT_TRUE(state.ok()) << state.error();
    (*state)->events.attach([this](std::string_view name, const json& payload) {
      // The test thread reads deltas_ while a command may still be emitting, so the listener takes
      // the lock for each event.
      std::lock_guard lock(mu_);
      if (name == "chat_completion_delta") {
        deltas_.push_back({payload["taskId"].get<std::string>(), payload["text"].get<std::string>(), Clock::now()});
        // Exactly these two members.
        EXPECT_EQ(payload.size(), 2u) << payload.dump();
      }
      // Any event wakes the waiter, which checks its own condition again, so unrelated events do
      // no harm.
      seen_.notify_all();
    });
    dispatcher_ = std::make_unique<Dispatcher>(*state, command_table(), 8);
  }
  void TearDown() override {
    fake().reset();
    // Must go by hand: members are destroyed in reverse order, so deltas_, seen_ and mu_, which
    // the listener uses, would otherwise be gone before the dispatcher. It also goes before the
    // directory it works in.
    dispatcher_.reset();
    fs::remove_all(dir_);
  }

  // Returns a value, so it can use EXPECT but not ASSERT. On failure it reports the error and
  // returns an empty id, and the caller carries on.
  std::string add_provider(const char* kind) {
    json input{{"name", std::string("P ") + kind}, {"providerKind", kind}, {"apiKey", "k-1"}};
    auto r = invoke(*dispatcher_, "providers_upsert", {{"input", input}});
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? (*r)["id"].get<std::string>() : std::string();
  }
  // `stream` is json and not bool so that a test can pass wrong types and null. Without a task id
  // the taskId member is left out altogether; it sits beside "input", not inside it.
  static json args(const std::string& provider_id, std::optional<std::string> task_id, json stream = true) {
    json a{{"input", {{"providerId", provider_id},
                      {"modelId", "m-1"},
                      {"messages", json::array({{{"role", "user"}, {"content", "tell me a story"}}})},
                      {"parameters", json::object()},
                      {"stream", stream}}}};
    if (task_id) a["taskId"] = *task_id;
    return a;
  }
  // Answers the call and, with it, the deltas of `task_id` emitted before
  // the answer.
  std::pair<Result<json>, std::vector<Delta>> call(const json& a, const std::string& task_id = "") {
    std::promise<std::pair<Result<json>, std::vector<Delta>>> done;
    auto answer = done.get_future();
    // The callback holds references to this frame, so call() must not return before set_value has
    // run; answer.get() below waits for it.
    dispatcher_->invoke("chat_completion_invoke", a, [&](Result<json> r) {
      // A successful answer may come as raw JSON text, which is parsed here so that tests can
      // index its members. A failure is passed on untouched.
      if (r && json_text::is_raw(*r)) r = json::parse(json_text::to_text(*r));
      // The deltas are copied before the test thread wakes, so text emitted after the answer would
      // be missing from joined(). deltas_of takes mu_, which is not recursive, so this must not
      // run with mu_ held.
      done.set_value({std::move(r), deltas_of(task_id)});
    });
    return answer.get();
  }
  std::vector<Delta> deltas_of(const std::string& task_id) {
    std::lock_guard lock(mu_);
    std::vector<Delta> out;
    for (const auto& d : deltas_) {
      if (d.task_id == task_id) out.push_back(d);
    }
    return out;
  }
  static std::string joined(const std::vector<Delta>& deltas) {
    std::string out;
    for (const auto& d : deltas) out += d.text;
    return out;
  }
  // The condition is tested before the first wait as well, so a delta that arrived earlier is not
  // missed.
  void wait_for_delta(const std::string& task_id) {
    std::unique_lock lock(mu_);
    seen_.wait(lock, [&] {
      return std::any_of(deltas_.begin(), deltas_.end(), [&](const Delta& d) { return d.task_id == task_id; });
    });
  }
  std::size_t chat_requests() {
    std::size_t n = 0;
    // Adds 1 for each POST and 0 for the rest, so requests with other methods do not count as
    // chats.
    for (const auto& r : fake().requests()) n += r.method == "POST";
    return n;
  }

  fs::path dir_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::mutex mu_;
  std::condition_variable seen_;
  std::vector<Delta> deltas_;
};

// The unstreamed reply of each provider kind is the yardstick: text and usage of the streamed
// answer must equal it, and the deltas must join to the same text.
TEST_F(ChatStreamCommandsTest, DeltasJoinToTheAnswerWhichEqualsTheWholeReply) {
  for (const char* kind : {"openai", "mistral", "anthropic", "google", "cohere"}) {
    fake().reset();
    std::string id = add_provider(kind);
    auto whole = call(args(id, std::nullopt, false)).first;
    ASSERT_TRUE(whole.ok()) << kind << ": " << whole.error();

    // Pieces 100 ms apart: each goes out as its own event.
    fake().stream_mode({{"pieceMs", 100}});
    const std::string task = std::string("cell-") + kind;
    auto [streamed, deltas] = call(args(id, task), task);
    ASSERT_TRUE(streamed.ok()) << kind << ": " << streamed.error();
    EXPECT_EQ((*streamed)["text"], (*whole)["text"]) << kind;
    EXPECT_EQ((*streamed)["usage"], (*whole)["usage"]) << kind;
    EXPECT_EQ(joined(deltas), (*streamed)["text"].get<std::string>()) << kind;
    // Five pieces; two may share an event when the reader falls behind.
    EXPECT_GE(deltas.size(), 2u) << kind;
    ASSERT_TRUE(streamed->contains("firstTokenMs")) << kind;
    EXPECT_LE((*streamed)["firstTokenMs"].get<std::uint64_t>(), (*streamed)["latency_ms"].get<std::uint64_t>())
        << kind;
    // The answer runs to the last piece, so its latency covers all five waits.
    EXPECT_GE((*streamed)["latency_ms"].get<std::uint64_t>(), 500u) << kind;
    EXPECT_FALSE(whole->contains("firstTokenMs")) << kind;
  }
}

// With pieces 15 ms apart, one event per piece would break the 45 ms limit, so the test passes
// only if several pieces share an event.
TEST_F(ChatStreamCommandsTest, DeltasOfOneTaskAreAtLeastTheGapApart) {
  std::string id = add_provider("anthropic");
  // Pieces faster than the gap are held together.
  fake().stream_mode({{"pieceMs", 15}});
  for (int run = 0; run < 3; ++run) {
    // Earlier runs stay in deltas_, so each run needs its own task id to keep its gaps apart from
    // theirs.
    const std::string task = "burst-" + std::to_string(run);
    auto [r, deltas] = call(args(id, task), task);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(joined(deltas), (*r)["text"].get<std::string>());
    // The last event may be the flush before the answer.
    for (std::size_t i = 1; i + 1 < deltas.size(); ++i) {
      EXPECT_GE(deltas[i].at - deltas[i - 1].at, std::chrono::milliseconds(45)) << "event " << i;
    }
  }
}

TEST_F(ChatStreamCommandsTest, WithoutATaskIdNoEventsAreSent) {
  std::string id = add_provider("openai");
  auto [r, deltas] = call(args(id, std::nullopt));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["text"], "echo from m-1: tell me a story");
  EXPECT_TRUE(r->contains("firstTokenMs"));
  // Looks at the whole list and not at call()'s filtered copy, so an event under an unexpected
  // task id would be caught too.
  std::lock_guard lock(mu_);
  EXPECT_TRUE(deltas_.empty());
}

TEST_F(ChatStreamCommandsTest, ABrokenStreamFailsAfterItsPartialTextWentOutAndIsNotRetried) {
  const std::pair<const char*, json> cases[] = {
      {"openai", {{"failAfter", 2}}},
      {"anthropic", {{"failAfter", 2}}},
      {"google", {{"dropAfter", 2}}},
      {"cohere", {{"failAfter", 2}}},
  };
  for (const auto& [kind, mode] : cases) {
    fake().reset();
    std::string id = add_provider(kind);
    auto whole = call(args(id, "whole"), "whole").first;
    ASSERT_TRUE(whole.ok()) << kind;
    const std::string full = (*whole)["text"].get<std::string>();
    // Clears the request made for the full text; otherwise chat_requests() would count two POSTs
    // at the end instead of one.
    fake().reset();
    fake().stream_mode(mode);
    const std::string task = std::string("broken-") + kind;
    auto [r, deltas] = call(args(id, task), task);
    ASSERT_FALSE(r.ok()) << kind;
    // The stream had begun with status 200 before it broke, which is why a failure text can carry
    // "200 OK".
    EXPECT_THAT(r.error(), ::testing::AnyOf(::testing::StartsWith("chat failed (200 OK): "),
                                            ::testing::StartsWith("error sending request for url (")))
        << kind;
    EXPECT_FALSE(joined(deltas).empty()) << kind;
    EXPECT_TRUE(full.starts_with(joined(deltas))) << kind << ": " << joined(deltas);
    EXPECT_LT(joined(deltas).size(), full.size()) << kind;
    // One POST means no retry. A second attempt would start the text again after part of it had
    // already gone out.
    EXPECT_EQ(chat_requests(), 1u) << kind;
  }
}

TEST_F(ChatStreamCommandsTest, ARateLimitBeforeTheBodyIsRetriedWithoutRepeatingText) {
  std::string id = add_provider("openai");
  fakes::Script limited;
  limited.method = "POST";
  limited.path = "/oa/v1/chat/completions";
  limited.status = 429;
  limited.body = "busy";
  limited.headers = {{"retry-after-ms", "20"}};
  // Only the first POST gets the 429. The second reaches the fake's normal reply, hence two
  // attempts and the text just once.
  limited.times = 1;
  fake().script(limited);
  auto [r, deltas] = call(args(id, "retried"), "retried");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["attempts"], 2);
  EXPECT_EQ(joined(deltas), "echo from m-1: tell me a story");
  EXPECT_EQ((*r)["text"], "echo from m-1: tell me a story");
}

TEST_F(ChatStreamCommandsTest, CancelEndsAStreamMidway) {
  std::string id = add_provider("google");
  fake().stream_mode({{"pieceMs", 300}});
  std::promise<Result<json>> done;
  auto answer = done.get_future();
  // Invoked directly because call() would block until the answer, leaving no chance to cancel in
  // between.
  dispatcher_->invoke("chat_completion_invoke", args(id, "cell-c"),
                      [&done](Result<json> r) { done.set_value(std::move(r)); });
  // Cancelling after the first delta makes sure the stream is under way. The 300 ms between pieces
  // leave time to stop it before the text is complete.
  wait_for_delta("cell-c");
  auto cancelled = invoke(*dispatcher_, "chat_completion_cancel", {{"taskId", "cell-c"}});
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto r = answer.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Stopped");
  const std::string partial = joined(deltas_of("cell-c"));
  EXPECT_FALSE(partial.empty());
  EXPECT_TRUE(std::string("echo from m-1: tell me a story").starts_with(partial)) << partial;
  // Strictly shorter, so a stream that ran to its end before the cancel took hold fails the test.
  EXPECT_LT(partial.size(), std::string("echo from m-1: tell me a story").size());
}

TEST_F(ChatStreamCommandsTest, StreamMustBeABoolean) {
  for (const json& stream : {json("yes"), json(1), json::array()}) {
    // No provider "p" exists, yet the error names "stream", so the type is checked before the
    // provider is looked up.
    auto r = invoke(*dispatcher_, "chat_completion_invoke", args("p", "t", stream));
    ASSERT_FALSE(r.ok()) << stream.dump();
    EXPECT_THAT(r.error(), ::testing::HasSubstr("stream")) << stream.dump();
  }
  // Null passes the type check, and the call gets as far as the provider lookup.
  auto null_stream = invoke(*dispatcher_, "chat_completion_invoke", args("missing", "t", nullptr));
  EXPECT_EQ(null_stream.error(), "Provider not found");
}

}  // namespace
}  // namespace lumora::testing

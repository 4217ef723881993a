/*
 * Drives commands through the dispatcher by name with JSON argument text and checks the answer or
 * the exact error text. The StoreFixture helpers ok, error and call run one command each, while
 * open sets the dispatcher up again with extra commands made inside a test. Those extra commands
 * provoke what the ordinary ones don't: an exception with or without the database lock held, and
 * many calls that have to overlap. State carries over within a test, so the order of calls
 * matters, above all once the lock is poisoned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "store_test_support.h"

namespace lumora {
namespace {

class DispatcherTest : public testing::StoreFixture {};

// Names are matched exactly: a capital letter or a trailing space makes another command. The last
// case therefore expects two spaces before "not found", one from the name and one from the
// message.
TEST_F(DispatcherTest, DecodingErrorsNameTheKeyAndTheCommandAndStoreNothing) {
  struct Case {
    const char* cmd;
    const char* args;
    const char* expected;
  } cases[] = {
      {"providers_upsert", "{}", "invalid args 'input' for command 'providers_upsert': missing required key"},
      {"providers_upsert", R"({"input":{"providerKind":"openai"}})",
       "invalid args 'input' for command 'providers_upsert': missing field 'name'"},
      {"providers_upsert", R"({"input":{"name":5,"providerKind":"openai"}})",
       "invalid args 'input' for command 'providers_upsert': field 'name': expected a string, got number"},
      {"providers_upsert", R"({"input":"x"})",
       "invalid args 'input' for command 'providers_upsert': expected an object, got string"},
      {"providers_remove", R"({"id":3})", "invalid args 'id' for command 'providers_remove': expected a string, got number"},
      {"saved_models_add", R"({"input":{"providerId":"p","modelId":"m","displayName":"d","modality":"text","referenceImage":false,"referenceAudio":false}})",
       "invalid args 'input' for command 'saved_models_add': missing field 'acceptsFileAttachments'"},
      {"scenarios_save", R"({"input":{"name":"n","studioState":{},"tags":["a",1]}})",
       "invalid args 'input' for command 'scenarios_save': field 'tags': expected an array of strings, got number"},
      {"scenarios_save", R"({"input":{"name":"n"}})", "invalid args 'input' for command 'scenarios_save': missing field 'studioState'"},
      {"write_bytes_to_downloads", R"({"relativePath":"a","bytes":[1,300]})",
       "invalid args 'bytes' for command 'write_bytes_to_downloads': expected an array of numbers 0 to 255"},
      {"recent_session_save", "{}", "invalid args 'payload' for command 'recent_session_save': missing required key"},
      {"Providers_list", "{}", "command Providers_list not found"},
      {"providers_list ", "{}", "command providers_list  not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.cmd, c.args), c.expected) << c.cmd << " " << c.args;
  // The refused upserts and saves above must not have left a row, so decoding has to finish before
  // a handler writes.
  EXPECT_EQ(ok("providers_list"), json::array());
  EXPECT_EQ(ok("scenarios_list"), json::array());
}

TEST_F(DispatcherTest, UnknownKeysAreIgnoredAndNullOptionalsAccepted) {
  auto p = ok("providers_upsert", R"({"input":{"name":"A","providerKind":"openai","id":null,"apiKey":null,"clearApiKey":null,"extra":[1]},"more":true})");
  EXPECT_EQ(p["name"], "A");
  // A hash that was not stored is answered with null, not with an error.
  EXPECT_EQ(ok("prompt_cache_get", R"({"promptHash":"none"})"), json(nullptr));
  EXPECT_EQ(ok("recent_session_load", "null"), json(nullptr));
  // Text that does not parse as JSON fails the call even for a command that needs no arguments.
  EXPECT_FALSE(call("providers_list", "{not json").ok());
}

TEST_F(DispatcherTest, FaultInsideTheLockPoisonsItForEveryLaterCommand) {
  Command faulty = make_command("test_fault_inside_lock", CommandKind::Sync, no_args, [](AppState& s, NoArgs) -> Result<json> {
    auto guard = s.db.lock();
    if (!guard) return std::move(guard).take_error();
    // The guard is still alive here, so stack unwinding destroys it while the exception is in
    // flight. That is what marks the lock as poisoned; returning an error from the same place
    // would release it normally.
    throw std::runtime_error("boom");
  });
  Command outside = make_command("test_fault_outside_lock", CommandKind::Sync, no_args,
                                 [](AppState&, NoArgs) -> Result<json> { throw std::runtime_error("outside"); });
  // The two test commands join the usual ones, which stay callable below.
  open({faulty, outside});

  // The harmless fault has to come first. After the inside fault the lock stays poisoned, and
  // providers_list could no longer show that it was healthy.
  EXPECT_EQ(error("test_fault_outside_lock"), "command 'test_fault_outside_lock' failed: outside");
  EXPECT_EQ(ok("providers_list"), json::array()) << "a fault outside the lock must not poison it";

  EXPECT_EQ(error("test_fault_inside_lock"), "command 'test_fault_inside_lock' failed: boom");
  // The poisoned lock is reported in the same words by each of these commands, whichever table
  // they read.
  for (const char* cmd : {"providers_list", "saved_models_list", "scenarios_list", "recent_session_load", "drafts_list"}) {
    EXPECT_EQ(error(cmd), "poisoned lock: another task failed inside") << cmd;
  }
  EXPECT_EQ(ok("provider_kinds_list").size(), 12u) << "commands without the database still work";
}

TEST_F(DispatcherTest, AsynchronousCommandsRunConcurrently) {
  // With fewer than 50 running at once, say 8, the count stops at 8, the first tasks reach their
  // deadline and answer with the error.
  constexpr int kCalls = 50;
  // Each task waits until all of them have started: they can only finish
  // when every call is in flight at once.
  auto entered = std::make_shared<std::atomic<int>>(0);
  // The counter is captured as a shared pointer by value, so tasks keep it alive themselves and
  // count on the same number.
  Command wait = make_command("test_wait", CommandKind::Async, no_args, [entered](AppState&, NoArgs) -> Result<json> {
    ++*entered;
    // The deadline turns a dispatcher that runs calls one by one into a failed test instead of one
    // that hangs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (*entered < kCalls && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (*entered < kCalls) return fail("tasks were queued behind each other");
    return json("done");
  });
  open({wait});
  // Sized once and not grown afterwards, because the callbacks hold references to the elements and
  // a reallocation would leave those dangling.
  std::vector<std::promise<Result<json>>> answers(kCalls);
  for (auto& a : answers) {
    dispatcher_->invoke("test_wait", json::object(), [&a](Result<json> r) { a.set_value(std::move(r)); });
  }
  // Waiting in index order is enough: a promise keeps its result until it is asked for, whatever
  // order the tasks finish in.
  for (auto& a : answers) {
    auto r = a.get_future().get();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "done");
  }
}

}  // namespace
}  // namespace lumora

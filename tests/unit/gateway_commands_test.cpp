// The gateway's asynchronous commands through the dispatcher, with a real
// database in a temporary directory and the fake providers.

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app_state.h"
#include "commands/command_table.h"
#include "base/ids.h"
#include "db/sqlite.h"
#include "provider_test_support.h"

namespace lumora::testing {
namespace {

namespace fs = std::filesystem;

// The helpers keep the tests to the interesting part: add_provider stores a row through the real
// command, set_stored_kind alters it behind the command's back, and chat sends one message.
class GatewayCommandsTest : public FakeAppTest {
 protected:
  // Without a key the "apiKey" field is left out altogether. A failed upsert is recorded and gives
  // an empty id, since the fatal assertions can't be used in a function that returns a value.
  std::string add_provider(const char* kind, std::optional<std::string> key) {
    json input{{"name", std::string("P ") + kind}, {"providerKind", kind}};
    if (key) input["apiKey"] = *key;
    auto r = invoke(*dispatcher_, "providers_upsert", {{"input", input}});
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? (*r)["id"].get<std::string>() : std::string();
  }
  // Writes the column directly, so a test can store a kind without going through providers_upsert.
  void set_stored_kind(const std::string& id, const char* kind) {
    // The guard must live until the statement has run, and being declared first it is released
    // after the statement is destroyed. It is also gone before the test invokes its next command,
    // which needs the same lock.
    auto guard = dispatcher_->state().db.lock();
    ASSERT_TRUE(guard.ok());
    auto stmt = db::Statement::prepare(guard->db(), "UPDATE providers SET provider_kind = ?1 WHERE id = ?2");
    ASSERT_TRUE(stmt.ok()) << stmt.error();
    stmt->bind(1, std::string_view(kind)).bind(2, std::string_view(id));
    ASSERT_TRUE(stmt->run().ok());
  }
  // The model is fixed to "m-1", which is why that name turns up in the echoed replies and in
  // scripted paths.
  Result<json> chat(const std::string& provider_id, const char* text) {
    return invoke(*dispatcher_, "chat_completion_invoke",
                  {{"input", {{"providerId", provider_id},
                              {"modelId", "m-1"},
                              {"messages", json::array({{{"role", "user"}, {"content", text}}})},
                              {"parameters", json::object()}}}});
  }
};

TEST_F(GatewayCommandsTest, ListsModelsAndChatsWithTheStoredKey) {
  std::string id = add_provider("openai", "sk-stored-123");
  auto rows = invoke(*dispatcher_, "provider_list_models", {{"providerId", id}});
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(*rows, json::parse(R"([{"id":"gpt-fake-mini","name":"gpt-fake-mini"},
                                   {"id":"gpt-fake-large","name":"gpt-fake-large"}])"));
  auto reply = chat(id, "hello there");
  ASSERT_TRUE(reply.ok()) << reply.error();
  // The fake repeats model and message, so this one string shows that both reached the request.
  EXPECT_EQ((*reply)["text"], "echo from m-1: hello there");
  EXPECT_TRUE((*reply)["latency_ms"].is_number_unsigned());
  EXPECT_FALSE(reply->contains("fal_raw_json"));
  // Covers the model listing as well as the chat: both have to send the stored key, though neither
  // call was given one.
  for (const auto& req : fake().requests()) EXPECT_EQ(req.header("authorization"), "Bearer sk-stored-123");
}

TEST_F(GatewayCommandsTest, FalChatAnswersWithTheRawReply) {
  std::string id = add_provider("fal", "fal-k");
  auto reply = chat(id, "a fox");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_TRUE((*reply)["fal_raw_json"].is_string());
  // The raw reply travels as a string that itself holds JSON, so it has to be parsed a second time
  // before its fields can be read.
  EXPECT_EQ(json::parse((*reply)["fal_raw_json"].get<std::string>())["prompt"], "a fox");
}

TEST_F(GatewayCommandsTest, StoredKindIsRecognisedAtUse) {
  std::string id = add_provider("groq", "k");
  // Spaces around the stored kind are tolerated when it is used, but case is not: " groq " reaches
  // the groq address and "Groq" is unknown.
  set_stored_kind(id, " groq ");
  ASSERT_TRUE(invoke(*dispatcher_, "provider_list_models", {{"providerId", id}}).ok());
  EXPECT_EQ(fake().requests().back().path, "/groq/openai/v1/models");
  set_stored_kind(id, "Groq");
  EXPECT_THAT(invoke(*dispatcher_, "provider_list_models", {{"providerId", id}}).error(),
              ::testing::StartsWith("Unknown provider kind 'Groq'. Use: "));
}

TEST_F(GatewayCommandsTest, FailureMessages) {
  std::string keyless = add_provider("anthropic", std::nullopt);
  std::string perplexity = add_provider("perplexity", std::nullopt);
  // The two commands word a missing key differently, so the texts can't be merged into one
  // constant. An unknown provider is reported as such even when the parameters are null, which
  // shows that null is accepted there.
  const std::tuple<const char*, json, std::string> cases[] = {
      {"provider_list_models", {{"providerId", "missing"}}, "Provider not found"},
      {"chat_completion_invoke",
       {{"input", {{"providerId", "missing"}, {"modelId", "m"}, {"messages", json::array()}, {"parameters", nullptr}}}},
       "Provider not found"},
      {"provider_list_models", {{"providerId", keyless}}, "API key is required for this provider. Add a key and save."},
      {"provider_list_models", {{"providerId", perplexity}},
       "API key is required for this provider. Add a key and save."},
      {"chat_completion_invoke",
       {{"input", {{"providerId", keyless}, {"modelId", "m"}, {"messages", json::array()}, {"parameters", {}}}}},
       "API key is required. Add a key in Providers and save."},
  };
  for (const auto& [command, args, message] : cases) {
    auto r = invoke(*dispatcher_, command, args);
    ASSERT_FALSE(r.ok()) << command << " " << args.dump();
    EXPECT_EQ(r.error(), message) << command << " " << args.dump();
  }
  // All of these failures are found locally, before anything is sent to a provider.
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(GatewayCommandsTest, RefusesInputsThatDoNotDecode) {
  // In order: no input at all, no parameters, messages as text instead of an array, and a number
  // as the provider id. The provider "p" does not exist, so a lookup made before decoding would
  // answer "Provider not found" and fail the check for "input".
  const json cases[] = {
      json::object(),
      {{"input", {{"providerId", "p"}, {"modelId", "m"}, {"messages", json::array()}}}},
      {{"input", {{"providerId", "p"}, {"modelId", "m"}, {"messages", "hi"}, {"parameters", {}}}}},
      {{"input", {{"providerId", 1}, {"modelId", "m"}, {"messages", json::array()}, {"parameters", {}}}}},
  };
  for (const auto& args : cases) {
    auto r = invoke(*dispatcher_, "chat_completion_invoke", args);
    ASSERT_FALSE(r.ok()) << args.dump();
    EXPECT_THAT(r.error(), ::testing::HasSubstr("input")) << args.dump();
  }
  EXPECT_FALSE(invoke(*dispatcher_, "provider_list_models", json::object()).ok());
}

TEST_F(GatewayCommandsTest, NoPlainKeyInMessagesResultsOrFiles) {
  // An unusual value, so that finding it in a message or file can only mean that the key leaked
  // there.
  const std::string key = "sk-plain-ZZ9-secret";
  std::string id = add_provider("google", key);
  fakes::Script reset;
  reset.path = "/gm/v1beta/models/m-1:generateContent";
  // A broken connection gives an error built from the transport failure, a different route from
  // the 401 answer below, whose text includes the provider's body.
  reset.reset = true;
  fake().script(reset);
  auto failed = chat(id, "x");
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error(), ::testing::Not(::testing::HasSubstr(key)));
  // Clears the broken connection script before the next failure is set up.
  fake().reset();
  respond("GET", "/gm/v1beta/models", 401, "denied");
  auto listed = invoke(*dispatcher_, "provider_list_models", {{"providerId", id}});
  EXPECT_EQ(listed.error(), "models request failed (401 Unauthorized): denied");
  auto providers = invoke(*dispatcher_, "providers_list", json::object());
  ASSERT_TRUE(providers.ok());
  EXPECT_THAT(providers->dump(), ::testing::Not(::testing::HasSubstr(key)));
  // Walks the whole data directory, so the database and whatever files SQLite keeps beside it are
  // searched as raw bytes.
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str().find(key), std::string::npos) << entry.path();
  }
}

TEST_F(GatewayCommandsTest, CancelStopsTheInvocationRunningUnderItsTaskId) {
  std::string id = add_provider("openai", "sk-1");
  fakes::Script hung;
  hung.path = "/oa/v1/chat/completions";
  // The delay is twice the 30 seconds the test later waits, so an answer within that time can't be
  // the fake's own.
  hung.delay_ms = 60000;
  fake().script(hung);
  // The task id stands beside the input, not inside it.
  json args{{"taskId", "cell-1"},
            {"input", {{"providerId", id}, {"modelId", "m-1"}, {"messages", json::array()}, {"parameters", {}}}}};
  std::promise<Result<json>> done;
  auto answer = done.get_future();
  // This invoke returns without the result, which arrives through the promise. The loop after it
  // waits until the fake has seen the request, so that the cancels below meet a call that is
  // really under way.
  dispatcher_->invoke("chat_completion_invoke", args, [&done](Result<json> r) { done.set_value(std::move(r)); });
  while (fake().requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // Another id, or one never used, stops nothing.
  for (const char* other : {"cell-2", "", "CELL-1"}) {
    // Ids are compared exactly, so "CELL-1" is another task. Cancelling an unknown id still
    // succeeds with null, which means the caller can't tell from the answer whether anything was
    // stopped.
    auto r = invoke(*dispatcher_, "chat_completion_cancel", {{"taskId", other}});
    ASSERT_TRUE(r.ok()) << other << ": " << r.error();
    EXPECT_TRUE(r->is_null());
  }
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // The call is still registered after the three wrong cancels. The count is one because the
  // cancel commands don't register themselves as tasks.
  EXPECT_EQ(dispatcher_->state().tasks.size(), 1u);

  auto cancelled = invoke(*dispatcher_, "chat_completion_cancel", {{"taskId", "cell-1"}});
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  EXPECT_TRUE(cancelled->is_null());
  // The fake is still holding its answer back: only the cancel can end the call.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // The cancelled call is still answered, with an error, so a caller waiting on it is not left
  // hanging.
  auto r = answer.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Stopped");
  // The entry has to be gone by the time the answer is delivered, or a caller reusing the id at
  // once could collide with the old task.
  EXPECT_EQ(dispatcher_->state().tasks.size(), 0u);

  // A finished id is forgotten: cancelling it is a no-op and it may be used again.
  fake().reset();
  EXPECT_TRUE(invoke(*dispatcher_, "chat_completion_cancel", {{"taskId", "cell-1"}})->is_null());
  // Reuses the same arguments, "cell-1" included, to show that the earlier cancel does not carry
  // over to a new call.
  auto again = invoke(*dispatcher_, "chat_completion_invoke", args);
  ASSERT_TRUE(again.ok()) << again.error();
  // The messages array is empty, so nothing follows the colon in the echo.
  EXPECT_EQ((*again)["text"], "echo from m-1: ");
  EXPECT_EQ(dispatcher_->state().tasks.size(), 0u);
}

TEST_F(GatewayCommandsTest, CancelAndTaskIdArgumentsAreChecked) {
  // For the cancel command the id is required. For the invoke it may be left out, as the chat
  // helper does, but a value of the wrong type is refused and not treated as absent.
  const std::pair<const char*, json> refused[] = {
      {"chat_completion_cancel", json::object()},
      {"chat_completion_cancel", {{"taskId", 5}}},
      {"chat_completion_invoke",
       {{"taskId", json::array()},
        {"input", {{"providerId", "p"}, {"modelId", "m"}, {"messages", json::array()}, {"parameters", {}}}}}},
  };
  for (const auto& [command, args] : refused) {
    auto r = invoke(*dispatcher_, command, args);
    ASSERT_FALSE(r.ok()) << command << " " << args.dump();
    EXPECT_THAT(r.error(), ::testing::HasSubstr("taskId")) << command << " " << args.dump();
  }
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace
}  // namespace lumora::testing

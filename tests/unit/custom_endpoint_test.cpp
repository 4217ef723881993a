// OpenAI-compatible servers at an address the user gives: the base address
// rules, saving it with the provider, and listing and chat against a loopback
// fake with and without a key, through the dispatcher as the bridge calls it.

#include <gmock/gmock.h>

#include <filesystem>

#include "app/app_state.h"
#include "base/ids.h"
#include "commands/command_table.h"
#include "db/sqlite.h"
#include "provider_http/endpoints.h"
#include "provider_test_support.h"

namespace lumora::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* kBadBase = "Base URL must start with http:// or https:// and name a host.";

TEST(CheckBaseUrl, AcceptsHttpAddressesWithAHostAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::string expected;  // the stored base, or the message
    bool ok;
  } cases[] = {
      {"http://127.0.0.1:8080/v1", "http://127.0.0.1:8080/v1", true},
      {"  https://llm.internal.example/api/v1///  ", "https://llm.internal.example/api/v1", true},
      {"HTTP://LOCALHOST:11434/v1", "HTTP://LOCALHOST:11434/v1", true},
      {"http://[::1]:9000", "http://[::1]:9000", true},
      {"http://192.168.1.20/v1", "http://192.168.1.20/v1", true},
      {"", kBadBase, false},
      {"   ", kBadBase, false},
      {"127.0.0.1:8080/v1", kBadBase, false},
      {"ftp://files.example/v1", kBadBase, false},
      {"file:///etc/passwd", kBadBase, false},
      {"javascript:alert(1)", kBadBase, false},
      {"http://", kBadBase, false},
      {"https:///v1", kBadBase, false},
      {"http:/host/v1", kBadBase, false},
      {"http://user:secret@host/v1", "Base URL cannot hold a user name or password; put the key in the API key field.",
       false},
      {"http://host/v1?key=abc", "Base URL cannot have a query or a fragment.", false},
      {"http://host/v1#top", "Base URL cannot have a query or a fragment.", false},
  };
  for (const auto& c : cases) {
    auto r = provider_http::check_base_url(c.text);
    ASSERT_EQ(r.ok(), c.ok) << "'" << c.text << "': " << (r.ok() ? *r : r.error());
    EXPECT_EQ(r.ok() ? *r : r.error(), c.expected) << "'" << c.text << "'";
  }
}

class CustomEndpointTest : public FakeAppTest {
 protected:
  Result<json> upsert(json input) { return invoke(*dispatcher_, "providers_upsert", {{"input", std::move(input)}}); }
  std::string add_custom(const std::string& base, std::optional<std::string> key = std::nullopt) {
    json input{{"name", "Local"}, {"providerKind", "openai_compatible"}, {"baseUrl", base}};
    if (key) input["apiKey"] = *key;
    auto r = upsert(input);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? (*r)["id"].get<std::string>() : std::string();
  }
  Result<json> list_models(const std::string& id) {
    return invoke(*dispatcher_, "provider_list_models", {{"providerId", id}});
  }
  Result<json> chat(const std::string& id) {
    return invoke(*dispatcher_, "chat_completion_invoke",
                  {{"input", {{"providerId", id},
                              {"modelId", "local-7b"},
                              {"messages", json::array({{{"role", "user"}, {"content", "hi"}}})},
                              {"parameters", json::object()}}}});
  }
  json listed(const std::string& id) {
    auto all = invoke(*dispatcher_, "providers_list", json::object());
    EXPECT_TRUE(all.ok());
    for (const auto& p : *all) {
      if (p["id"] == id) return p;
    }
    return nullptr;
  }
};

TEST_F(CustomEndpointTest, WithoutAKeyListsAndChatsAtTheGivenBaseAndSendsNoAuthorization) {
  std::string id = add_custom(origin() + "/local/v1/");
  json p = listed(id);
  EXPECT_EQ(p["provider_kind"], "openai_compatible");
  EXPECT_EQ(p["base_url"], origin() + "/local/v1");
  EXPECT_EQ(p["has_api_key"], false);

  auto rows = list_models(id);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(*rows, json::parse(R"([{"id":"gpt-fake-mini","name":"gpt-fake-mini"},
                                   {"id":"gpt-fake-large","name":"gpt-fake-large"}])"));
  auto reply = chat(id);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["text"], "echo from local-7b: hi");

  auto requests = fake().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method + " " + requests[0].path, "GET /local/v1/models");
  EXPECT_EQ(requests[1].method + " " + requests[1].path, "POST /local/v1/chat/completions");
  EXPECT_EQ(requests[1].body_json(), json::parse(R"({"messages":[{"content":"hi","role":"user"}],"model":"local-7b"})"));
  for (const auto& r : requests) EXPECT_EQ(r.headers.count("authorization"), 0u) << r.path;
}

TEST_F(CustomEndpointTest, WithAKeySendsItAsBearerToTheGivenBaseOnly) {
  std::string id = add_custom(origin() + "/gw/v1", "sk-local-1");
  ASSERT_TRUE(list_models(id).ok());
  ASSERT_TRUE(chat(id).ok());
  auto requests = fake().requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_TRUE(r.path.starts_with("/gw/v1/")) << r.path;
    EXPECT_EQ(r.header("authorization"), "Bearer sk-local-1") << r.path;
  }
}

TEST_F(CustomEndpointTest, SavingRefusesABadBaseAndAMissingOneAndKeepsAStoredOne) {
  for (const char* bad : {"", "ftp://127.0.0.1/v1", "http://", "localhost:8080"}) {
    auto r = upsert({{"name", "L"}, {"providerKind", "openai_compatible"}, {"baseUrl", bad}});
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), kBadBase) << bad;
  }
  auto missing = upsert({{"name", "L"}, {"providerKind", "openai_compatible"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), kBadBase);
  EXPECT_EQ(invoke(*dispatcher_, "providers_list", json::object())->size(), 0u) << "a refused save stores nothing";

  std::string id = add_custom(origin() + "/a/v1");
  auto renamed = upsert({{"id", id}, {"name", "Renamed"}, {"providerKind", "openai_compatible"}});
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  EXPECT_EQ((*renamed)["base_url"], origin() + "/a/v1");
  auto moved = upsert({{"id", id}, {"name", "Renamed"}, {"providerKind", "openai_compatible"}, {"baseUrl", origin() + "/b/v1"}});
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(listed(id)["base_url"], origin() + "/b/v1");
}

// The base belongs to the custom kind alone: other kinds keep their build
// setting's address, and a provider moved to another kind forgets its base.
TEST_F(CustomEndpointTest, OtherKindsIgnoreABaseAndUseTheirOwnAddress) {
  auto openai = upsert({{"name", "O"}, {"providerKind", "openai"}, {"apiKey", "sk-o"}, {"baseUrl", origin() + "/evil/v1"}});
  ASSERT_TRUE(openai.ok()) << openai.error();
  EXPECT_TRUE((*openai)["base_url"].is_null());

  std::string id = add_custom(origin() + "/local/v1", "sk-o");
  auto switched = upsert({{"id", id}, {"name", "Now OpenAI"}, {"providerKind", "openai"}});
  ASSERT_TRUE(switched.ok()) << switched.error();
  EXPECT_TRUE(listed(id)["base_url"].is_null());

  for (const std::string& pid : {(*openai)["id"].get<std::string>(), id}) {
    fake().reset();
    ASSERT_TRUE(chat(pid).ok());
    EXPECT_EQ(only_request().path, "/oa/v1/chat/completions");
  }
}

TEST_F(CustomEndpointTest, AStoredRowWithoutABaseFailsBeforeAnyRequest) {
  std::string id = add_custom(origin() + "/local/v1");
  {
    auto guard = dispatcher_->state().db.lock();
    ASSERT_TRUE(guard.ok());
    auto stmt = db::Statement::prepare(guard->db(), "UPDATE providers SET base_url = NULL");
    ASSERT_TRUE(stmt.ok() && stmt->run().ok());
  }
  const std::string message = "Base URL is required for this provider. Add one in Providers and save.";
  EXPECT_EQ(list_models(id).error(), message);
  EXPECT_EQ(chat(id).error(), message);
  EXPECT_TRUE(fake().requests().empty());
}

// A custom server that redirects elsewhere gets the client's rules: only http
// and https, and the key stays with the origin the user gave.
TEST_F(CustomEndpointTest, RedirectsFromTheBaseKeepTheClientsRules) {
  auto other = fakes::FakeProviderServer::start(0);
  ASSERT_TRUE(other);
  std::string id = add_custom(origin() + "/local/v1", "sk-local-2");

  fakes::Script away;
  away.method = "GET";
  away.path = "/local/v1/models";
  away.redirect = other->base_url() + "/elsewhere/v1/models";
  fake().script(away);
  auto rows = list_models(id);
  ASSERT_TRUE(rows.ok()) << rows.error();
  auto seen = other->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].headers.count("authorization"), 0u);

  fakes::Script file;
  file.method = "POST";
  file.path = "/local/v1/chat/completions";
  file.status = 307;
  file.redirect = "file:///etc/passwd";
  fake().script(file);
  auto reply = chat(id);
  ASSERT_FALSE(reply.ok());
  EXPECT_THAT(reply.error(), HasSubstr("redirect refused"));
}

}  // namespace
}  // namespace lumora::testing

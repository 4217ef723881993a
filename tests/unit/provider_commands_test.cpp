#include <gtest/gtest.h>

#include <regex>

#include "db/provider_access.h"
#include "store_test_support.h"

namespace lumora {
namespace {

class ProviderCommands : public testing::StoreFixture {
 protected:
  std::optional<std::string> stored_key_column(const std::string& id) {
    auto stmt = db::Statement::prepare(raw_db(), "SELECT api_key_encrypted FROM providers WHERE id = ?1");
    stmt->bind(1, std::string_view(id));
    auto row = stmt->step();
    return row.ok() && *row ? stmt->optional_text(0) : std::nullopt;
  }
  void set_key_column(const std::string& id, const char* value) {
    auto stmt = db::Statement::prepare(raw_db(), "UPDATE providers SET api_key_encrypted = ?1 WHERE id = ?2");
    stmt->bind(1, std::string_view(value)).bind(2, std::string_view(id));
    ASSERT_TRUE(stmt->run().ok());
  }
};

TEST_F(ProviderCommands, KindsListIsFixed) {
  json expected = json::parse(R"json([
    {"id":"openai","label":"OpenAI","family":"openai-compatible","batch":true},
    {"id":"anthropic","label":"Anthropic","family":"anthropic","batch":true},
    {"id":"google","label":"Google (Gemini)","family":"gemini","batch":true},
    {"id":"openrouter","label":"OpenRouter","family":"openai-compatible","batch":true},
    {"id":"xai","label":"xAI (Grok)","family":"openai-compatible","batch":true},
    {"id":"deepseek","label":"DeepSeek","family":"openai-compatible","batch":false},
    {"id":"mistral","label":"Mistral AI","family":"openai-compatible","batch":true},
    {"id":"cohere","label":"Cohere","family":"cohere","batch":false},
    {"id":"groq","label":"Groq","family":"openai-compatible","batch":true},
    {"id":"perplexity","label":"Perplexity (Sonar)","family":"openai-compatible","batch":false},
    {"id":"fal","label":"fal.ai","family":"fal","batch":false},
    {"id":"openai_compatible","label":"OpenAI-compatible (custom URL)","family":"openai-compatible","batch":false}])json");
  EXPECT_EQ(ok("provider_kinds_list"), expected);
}

TEST_F(ProviderCommands, KindIsCheckedTrimmedButStoredAsReceived) {
  auto p = add_provider("Spaced", " openai ");
  EXPECT_EQ(p["provider_kind"], " openai ");
  EXPECT_EQ(ok("providers_list")[0]["provider_kind"], " openai ");

  const std::string list = "'. Use: openai, openrouter, anthropic, google, fal, xai, deepseek, mistral, cohere, groq, perplexity, openai_compatible.";
  struct Case { const char* kind; std::string expected; } cases[] = {
      {"OpenAI", "Unknown provider kind 'OpenAI" + list},
      {"open ai", "Unknown provider kind 'open ai" + list},
      {"   ", "Unknown provider kind '" + list},
      {"", "Unknown provider kind '" + list},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error("providers_upsert", json{{"input", {{"name", "X"}, {"providerKind", c.kind}}}}.dump()), c.expected) << c.kind;
  }
  EXPECT_EQ(ok("providers_list").size(), 1u) << "a refused kind stores nothing";
}

TEST_F(ProviderCommands, NewProviderWithKeyStoresOnlyTheEncryptedTrimmedKey) {
  auto p = add_provider("Main", "openai", "  sk-live-secret  ");
  std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(p["id"].get<std::string>(), uuid)) << p;
  EXPECT_EQ(p["has_api_key"], true);
  EXPECT_EQ(p["created_at"], p["updated_at"]);
  auto column = stored_key_column(p["id"]);
  ASSERT_TRUE(column);
  EXPECT_EQ(column->rfind("enc:gcm1:", 0), 0u);
  {
    auto guard = dispatcher_->state().db.lock();
    ASSERT_TRUE(guard.ok());
    auto key = db::read_api_key(*guard, dir_.path(), p["id"].get<std::string>());
    ASSERT_TRUE(key.ok() && *key);
    EXPECT_EQ(**key, "sk-live-secret");
  }

  // No file of the data directory and no result holds the plain key.
  EXPECT_EQ(ok("providers_list").dump().find("sk-live"), std::string::npos);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(testing::slurp(entry.path()).find("sk-live-secret"), std::string::npos) << entry.path();
    }
  }
}

TEST_F(ProviderCommands, EditingKeepsCreatedAtAndTheKeyUnlessToldOtherwise) {
  auto p = add_provider("Old", "openai", "sk-1");
  const std::string id = p["id"];
  for (const char* key_arg : {R"()", R"(,"apiKey":null)", R"(,"apiKey":"   ")"}) {
    auto args = std::string(R"({"input":{"id":")") + id + R"(","name":"New","providerKind":"anthropic")" + key_arg + "}}";
    auto edited = ok("providers_upsert", args);
    EXPECT_EQ(edited["created_at"], p["created_at"]) << key_arg;
    EXPECT_EQ(edited["name"], "New");
    EXPECT_EQ(edited["has_api_key"], true) << key_arg;
  }
  auto cleared = ok("providers_upsert", std::string(R"({"input":{"id":")") + id +
                                            R"(","name":"New","providerKind":"anthropic","apiKey":"sk-2","clearApiKey":true}})");
  EXPECT_EQ(cleared["has_api_key"], false);
  EXPECT_FALSE(stored_key_column(id));
  auto list = ok("providers_list");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["provider_kind"], "anthropic");
}

TEST_F(ProviderCommands, ListOrderIsBinaryAndBlankKeysCountAsNone) {
  auto b = add_provider("beta");
  add_provider("Alpha", "openai", "sk");
  add_provider("Zed");
  set_key_column(b["id"], "   ");
  auto list = ok("providers_list");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["name"], "Alpha");
  EXPECT_EQ(list[1]["name"], "Zed");
  EXPECT_EQ(list[2]["name"], "beta");
  EXPECT_EQ(list[0]["has_api_key"], true);
  EXPECT_EQ(list[2]["has_api_key"], false);
}

TEST_F(ProviderCommands, UndecryptableKeyFailsUpsertUntilClearedOrReplaced) {
  auto p = add_provider("P", "openai", "sk-1");
  const std::string id = p["id"];
  set_key_column(id, "enc:gcm1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  auto rename = std::string(R"({"input":{"id":")") + id + R"(","name":"Renamed","providerKind":"openai"}})";
  EXPECT_EQ(error("providers_upsert", rename).rfind("decrypt: ", 0), 0u);
  EXPECT_EQ(ok("providers_list")[0]["name"], "Renamed") << "the name is saved before the key check";
  auto replace = std::string(R"({"input":{"id":")") + id + R"(","name":"Renamed","providerKind":"openai","apiKey":"sk-new"}})";
  EXPECT_EQ(ok("providers_upsert", replace)["has_api_key"], true);
}

TEST_F(ProviderCommands, BrokenMasterKeyKeepsTheRowAndThePreviousKey) {
  auto p = add_provider("P", "openai", "sk-1");
  auto before = stored_key_column(p["id"]);
  { std::ofstream(dir_.path() / ".lu_master_key", std::ios::trunc) << "short"; }
  auto args = std::string(R"({"input":{"id":")") + p["id"].get<std::string>() + R"(","name":"Q","providerKind":"openai","apiKey":"sk-2"}})";
  EXPECT_EQ(error("providers_upsert", args), "invalid master key file length");
  EXPECT_EQ(ok("providers_list")[0]["name"], "Q");
  EXPECT_EQ(stored_key_column(p["id"]), before);
}

TEST_F(ProviderCommands, RemovingCascadesToSavedModels) {
  auto p = add_provider("P");
  ok("saved_models_add", json{{"input", {{"providerId", p["id"]}, {"modelId", "m"}, {"displayName", "M"}, {"modality", "text"},
                                         {"referenceImage", false}, {"referenceAudio", false}, {"acceptsFileAttachments", false}}}}.dump());
  EXPECT_EQ(ok("providers_remove", json{{"id", p["id"]}}.dump()), json(nullptr));
  EXPECT_EQ(ok("saved_models_list"), json::array());
  EXPECT_EQ(ok("providers_remove", R"({"id":"nope"})"), json(nullptr));
}

TEST_F(ProviderCommands, CallSettingsHaveDefaultsAreKeptWhenAbsentAndRefusedOutOfRange) {
  auto p = add_provider("Main");
  EXPECT_EQ(p["max_parallel_requests"], 16);
  EXPECT_EQ(p["max_attempts"], 4);
  const std::string id = p["id"];
  auto upsert = [&](json extra) {
    json input{{"id", id}, {"name", "Main"}, {"providerKind", "openai"}};
    input.update(extra);
    return json{{"input", input}}.dump();
  };
  auto changed = ok("providers_upsert", upsert({{"maxParallelRequests", 64}, {"maxAttempts", 1}}));
  EXPECT_EQ(changed["max_parallel_requests"], 64);
  EXPECT_EQ(changed["max_attempts"], 1);
  auto kept = ok("providers_upsert", upsert({{"maxParallelRequests", nullptr}, {"name", "Renamed"}}));
  EXPECT_EQ(kept["max_parallel_requests"], 64);
  EXPECT_EQ(kept["max_attempts"], 1);

  const char* parallel = "Max parallel requests must be a whole number from 1 to 64.";
  const char* attempts = "Max attempts must be a whole number from 1 to 10.";
  const std::pair<json, const char*> refused[] = {
      {{{"maxParallelRequests", 0}}, parallel},     {{{"maxParallelRequests", 65}}, parallel},
      {{{"maxParallelRequests", 2.5}}, parallel},   {{{"maxParallelRequests", "8"}}, parallel},
      {{{"maxParallelRequests", true}}, parallel},  {{{"maxParallelRequests", -1}}, parallel},
      {{{"maxAttempts", 0}}, attempts},             {{{"maxAttempts", 11}}, attempts},
      {{{"maxAttempts", 1.5}}, attempts},           {{{"maxAttempts", json::array()}}, attempts},
  };
  for (const auto& [extra, message] : refused) {
    json bad = extra;
    bad["name"] = "Refused";
    EXPECT_EQ(error("providers_upsert", upsert(bad)), message) << extra;
  }
  auto listed = ok("providers_list");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "Renamed") << "a refused upsert stores nothing";
  EXPECT_EQ(listed[0]["max_parallel_requests"], 64);
  EXPECT_EQ(listed[0]["max_attempts"], 1);
  // Whole numbers written as floats are whole numbers.
  EXPECT_EQ(ok("providers_upsert", upsert({{"maxAttempts", 3.0}}))["max_attempts"], 3);
}

}  // namespace
}  // namespace lumora

#include <gtest/gtest.h>

#include <thread>

#include "store_test_support.h"

namespace lumora {
namespace {

class StoreCommands : public testing::StoreFixture {
 protected:
  std::string column(const char* sql) {
    auto stmt = db::Statement::prepare(raw_db(), sql);
    auto row = stmt->step();
    return row.ok() && *row ? stmt->text(0) : "<none>";
  }
  void exec(const char* sql) { ASSERT_TRUE(dispatcher_->state().db.lock()->connection().exec(sql).ok()); }
};

TEST_F(StoreCommands, ScenarioSaveKeepsCreatedAtAndMovesToTop) {
  auto first = ok("scenarios_save", R"({"input":{"scenarioId":"s1","name":"One","studioState":{"b":1,"a":{"d":2,"c":3}}}})");
  EXPECT_EQ(first["scenario_id"], "s1");
  EXPECT_EQ(first["tags"], json(nullptr));
  EXPECT_EQ(first["description"], json(nullptr));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ok("scenarios_save", R"({"input":{"name":"Two","studioState":[],"tags":[]}})");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto again = ok("scenarios_save", R"({"input":{"scenarioId":"s1","name":"One again","description":"d","tags":["x"],"studioState":{"z":true}}})");
  EXPECT_EQ(again["created_at"], first["created_at"]);
  EXPECT_NE(again["updated_at"], first["updated_at"]);

  auto list = ok("scenarios_list");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["scenario_id"], "s1");
  EXPECT_EQ(list[0]["tags"], json::array({"x"}));
  EXPECT_EQ(list[0]["description"], "d");
  EXPECT_EQ(list[1]["tags"], json::array());
  EXPECT_EQ(list[1]["studio_state"], json::array());
  EXPECT_EQ(list[1]["scenario_id"].get<std::string>().size(), 36u);
}

TEST_F(StoreCommands, StoredJsonIsCompactWithSortedMembers) {
  ok("scenarios_save", R"({"input":{"scenarioId":"s","name":"n","studioState":{"b": 1, "a": {"d": 2, "c": [3, {"y":1,"x":2}]}}}})");
  EXPECT_EQ(column("SELECT studio_state FROM scenarios"), R"({"a":{"c":[3,{"x":2,"y":1}],"d":2},"b":1})");
  EXPECT_EQ(ok("scenarios_list")[0]["studio_state"], json::parse(R"({"b":1,"a":{"d":2,"c":[3,{"y":1,"x":2}]}})"));
}

TEST_F(StoreCommands, UnreadableStoredScenarioJsonIsReplacedNotReported) {
  exec("INSERT INTO scenarios VALUES ('bad','Bad',NULL,'not json','{oops','t','t');"
       "INSERT INTO scenarios VALUES ('tags','Tags',NULL,'[1,2]','{}','t','t');");
  auto list = ok("scenarios_list");
  ASSERT_EQ(list.size(), 2u);
  for (const auto& s : list) {
    EXPECT_EQ(s["tags"], json(nullptr)) << s;
    EXPECT_EQ(s["studio_state"], json::object()) << s;
  }
  EXPECT_EQ(ok("scenarios_delete", R"({"scenarioId":"bad"})"), json(nullptr));
  EXPECT_EQ(ok("scenarios_delete", R"({"scenarioId":"bad"})"), json(nullptr));
  EXPECT_EQ(ok("scenarios_list").size(), 1u);
}

TEST_F(StoreCommands, EmptyScenarioIdCreatesANewOne) {
  auto a = ok("scenarios_save", R"({"input":{"scenarioId":"","name":"A","studioState":{}}})");
  auto b = ok("scenarios_save", R"({"input":{"scenarioId":"","name":"A","studioState":{}}})");
  EXPECT_NE(a["scenario_id"], b["scenario_id"]);
  EXPECT_EQ(ok("scenarios_list").size(), 2u);
}

TEST_F(StoreCommands, RecentSessionKeepsOneRow) {
  EXPECT_EQ(ok("recent_session_load"), json(nullptr));
  ok("recent_session_save", R"({"payload":{"v":1}})");
  ok("recent_session_save", R"({"payload":{"v":2,"list":[1,2,3]}})");
  EXPECT_EQ(ok("recent_session_load"), json::parse(R"({"v":2,"list":[1,2,3]})"));
  EXPECT_EQ(column("SELECT COUNT(*) FROM recent_sessions"), "1");
  exec("UPDATE recent_sessions SET payload = '{broken'");
  EXPECT_FALSE(error("recent_session_load").empty());
}

TEST_F(StoreCommands, DraftsSaveListDelete) {
  auto d = ok("drafts_save", R"({"input":{"title":"T","body":"B"}})");
  EXPECT_EQ(d["title"], "T");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ok("drafts_save", R"({"input":{"id":"fixed","title":"T2","body":"B2"}})");
  auto list = ok("drafts_list");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "fixed");
  ok("drafts_save", json{{"input", {{"id", d["id"]}, {"title", "T3"}, {"body", "B3"}}}}.dump());
  EXPECT_EQ(ok("drafts_list")[0]["title"], "T3");
  EXPECT_EQ(ok("drafts_delete", R"({"id":"fixed"})"), json(nullptr));
  EXPECT_EQ(ok("drafts_list").size(), 1u);
  EXPECT_EQ(error("drafts_save", R"({"input":{"title":"T"}})"), "invalid args 'input' for command 'drafts_save': missing field 'body'");
}

TEST_F(StoreCommands, PromptCacheKeepsOneRowPerHash) {
  EXPECT_EQ(ok("prompt_cache_get", R"({"promptHash":"h"})"), json(nullptr));
  ok("prompt_cache_put", R"({"promptHash":"h","content":"first"})");
  std::string first_id = column("SELECT id FROM cached_prompts");
  ok("prompt_cache_put", R"({"promptHash":"h","content":"second"})");
  EXPECT_EQ(ok("prompt_cache_get", R"({"promptHash":"h"})"), "second");
  EXPECT_EQ(column("SELECT COUNT(*) FROM cached_prompts"), "1");
  EXPECT_NE(column("SELECT id FROM cached_prompts"), first_id);
}

}  // namespace
}  // namespace lumora

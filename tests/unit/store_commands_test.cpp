/*
 * Exercises the commands that store scenarios, the recent session, drafts and cached prompts, and
 * then the media folders that scenarios own on disk. StoreCommands works through the dispatcher
 * and adds direct SQL, both to see the stored text and to plant damaged rows. ScenarioMedia builds
 * on it with helpers that put rows and folders side by side. The rule its tests keep is that a
 * folder goes only when its name looks like a scenario id and no stored scenario owns it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "db/scenario_media.h"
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
  // The lock lives until the end of the statement, so the next command can take it again. A failed
  // ASSERT leaves only this helper; the test itself runs on.
  void exec(const char* sql) { ASSERT_TRUE(dispatcher_->state().db.lock()->connection().exec(sql).ok()); }
};

TEST_F(StoreCommands, ScenarioSaveKeepsCreatedAtAndMovesToTop) {
  auto first = ok("scenarios_save", R"({"input":{"scenarioId":"s1","name":"One","studioState":{"b":1,"a":{"d":2,"c":3}}}})");
  EXPECT_EQ(first["scenario_id"], "s1");
  // Tags that were left out read back as null, while the empty list saved for "Two" reads back as
  // an empty list. The two must not be merged.
  EXPECT_EQ(first["tags"], json(nullptr));
  EXPECT_EQ(first["description"], json(nullptr));
  // The pauses give each save its own time. Without them updated_at could repeat, and the list
  // order would not be settled.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ok("scenarios_save", R"({"input":{"name":"Two","studioState":[],"tags":[]}})");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Saving under a known id rewrites the row: created_at stays, updated_at moves on, and s1 rises
  // above "Two", which was saved after it.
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
  // "Two" was saved without an id and received a generated one. A hyphenated UUID has 32 digits
  // and 4 hyphens, 36 characters.
  EXPECT_EQ(list[1]["scenario_id"].get<std::string>().size(), 36u);
}

TEST_F(StoreCommands, StoredJsonIsCompactWithSortedMembers) {
  ok("scenarios_save", R"({"input":{"scenarioId":"s","name":"n","studioState":{"b": 1, "a": {"d": 2, "c": [3, {"y":1,"x":2}]}}}})");
  // Reads the column itself, because comparing JSON values would not notice member order or
  // spacing. Members are sorted at each depth, but the array keeps its order: 3 stays ahead of the
  // object.
  EXPECT_EQ(column("SELECT studio_state FROM scenarios"), R"({"a":{"c":[3,{"x":2,"y":1}],"d":2},"b":1})");
  EXPECT_EQ(ok("scenarios_list")[0]["studio_state"], json::parse(R"({"b":1,"a":{"d":2,"c":[3,{"y":1,"x":2}]}})"));
}

TEST_F(StoreCommands, UnreadableStoredScenarioJsonIsReplacedNotReported) {
  // Direct SQL gets text into the table that no save would write. Row 'bad' has tags and state
  // that do not parse. Row 'tags' holds valid JSON of the wrong kind, numbers in place of strings,
  // and must read as null too. Neither row may make the whole list fail.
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
  // An empty id counts as no id. Taken literally, the second save would overwrite the first and
  // the list would hold one scenario.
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
  // A damaged session is reported as an error, unlike damaged scenario columns, which are replaced
  // by null or an empty object.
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
  // The id of the first draft is known, so this rewrites it and brings it to the top. A count of 1
  // after "fixed" is deleted confirms that no second copy was made.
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
  // A second put for the same hash leaves one row but with a new id, so callers must not hold on
  // to the id of a cached prompt.
  EXPECT_NE(column("SELECT id FROM cached_prompts"), first_id);
}

class ScenarioMedia : public StoreCommands {
 protected:
  static constexpr const char* kKept = "0b3c8e1a-5d2f-4a6b-9c7d-1e2f3a4b5c6d";
  static constexpr const char* kGone = "7f6e5d4c-3b2a-4190-8f7e-6d5c4b3a2910";

  std::filesystem::path root() const { return dir_.path() / "downloads" / "scenarios"; }
  std::filesystem::path media(const std::string& folder) const { return root() / folder; }
  void make_media(const std::string& folder) {
    // The folders have to exist before the file is written, since opening a stream does not create
    // them.
    std::filesystem::create_directories(media(folder) / "p_m");
    std::ofstream(media(folder) / "p_m" / "asset_0.png") << "png";
  }
  void save(const std::string& id) {
    ok("scenarios_save", json{{"input", {{"scenarioId", id}, {"name", id}, {"studioState", json::object()}}}}.dump());
  }
};

TEST_F(ScenarioMedia, FolderNamesLookingLikeScenarioIds) {
  // The shape is 8-4-4-4-12 hex digits in either case. The refused names are one character short,
  // one too long, have an underscore for a hyphen, a "g", or a hyphen where a digit belongs
  // although the length is still 36. ".." matters most, as it would lead out of the scenarios
  // folder.
  const std::pair<std::string, bool> cases[] = {
      {kKept, true},
      {"0B3C8E1A-5D2F-4A6B-9C7D-1E2F3A4B5C6D", true},
      {"0b3c8e1a-5d2f-4a6b-9c7d-1e2f3a4b5c6", false},
      {"0b3c8e1a-5d2f-4a6b-9c7d-1e2f3a4b5c6d0", false},
      {"0b3c8e1a_5d2f-4a6b-9c7d-1e2f3a4b5c6d", false},
      {"0b3c8e1a-5d2f-4a6b-9c7d-1e2f3a4b5c6g", false},
      {"0b3c8e1a-5d2f-4a6b-9c7d-1e2f3a4b-c6d", false},
      {"..", false},
      {"", false},
      {"history", false},
  };
  for (const auto& [name, looks] : cases) EXPECT_EQ(db::scenario_folder_name(name), looks) << name;
}

TEST_F(ScenarioMedia, StartUpRemovesMediaFoldersOfScenariosThatAreGone) {
  namespace fs = std::filesystem;
  save(kKept);
  // An id that is not a bare UUID still owns the folder the page names after it.
  const std::string wrapped = "7a7a7a7a-0000-4000-8000-000000000001";
  // The row's id has braces and the folder does not. A sweep that compared the two as plain text
  // would find no owner and delete the media.
  save("{" + wrapped + "}");
  for (const std::string f : {std::string(kKept), std::string(kGone), wrapped}) make_media(f);
  fs::create_directories(media("not-a-scenario-id"));
  std::ofstream(media("9d9d9d9d-0000-4000-8000-000000000002")) << "a file named like an id";
  testing::TempDir elsewhere;
  fs::create_directories(elsewhere.path() / "inside");
  // The link has an id-like name without an owner, so it must go, but deleting through it would
  // empty a directory elsewhere.
  fs::create_directory_symlink(elsewhere.path(), media("5e5e5e5e-0000-4000-8000-000000000003"));

  db::remove_unowned_scenario_media(raw_db(), root());
  EXPECT_TRUE(fs::exists(media(kKept) / "p_m" / "asset_0.png"));
  EXPECT_TRUE(fs::exists(media(wrapped) / "p_m" / "asset_0.png"));
  EXPECT_FALSE(fs::exists(media(kGone)));
  EXPECT_FALSE(fs::exists(media("9d9d9d9d-0000-4000-8000-000000000002")));
  EXPECT_TRUE(fs::exists(media("not-a-scenario-id"))) << "only names a scenario could have are touched";
  // symlink_status looks at the link itself, whereas a plain exists() would follow it and answer
  // for the target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(media("5e5e5e5e-0000-4000-8000-000000000003")))) << "the link goes";
  EXPECT_TRUE(fs::exists(elsewhere.path() / "inside")) << "what it pointed at stays";

  // A link in place of the scenarios folder is not followed.
  fs::create_directories(elsewhere.path() / kGone);
  fs::remove_all(root());
  fs::create_directories(root().parent_path());
  fs::create_directory_symlink(elsewhere.path(), root());
  // The target now holds a folder named kGone, which no scenario owns. It would be deleted if the
  // sweep went through the link.
  db::remove_unowned_scenario_media(raw_db(), root());
  EXPECT_TRUE(fs::exists(elsewhere.path() / kGone));
}

TEST_F(ScenarioMedia, SetupSweepsBeforeTheAppStarts) {
  namespace fs = std::filesystem;
  save(kKept);
  make_media(kKept);
  make_media(kGone);
  // Gives up the fixture's hold on the open database before setup opens the same directory. From
  // here on call(), ok() and raw_db() cannot be used, as they go through the dispatcher.
  dispatcher_.reset();
  auto state = setup_app_state(dir_.path(), BuildSettings::defaults());
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_TRUE(fs::exists(media(kKept)));
  EXPECT_FALSE(fs::exists(media(kGone)));
}

TEST_F(ScenarioMedia, RemovingADeletedScenariosMediaSparesEverythingElse) {
  namespace fs = std::filesystem;
  save(kKept);
  save(kGone);
  make_media(kKept);
  make_media(kGone);
  ok("scenarios_delete", json{{"scenarioId", kGone}}.dump());
  EXPECT_TRUE(fs::exists(media(kGone))) << "deleting the row leaves the media for an undo";

  // Each call answers null whether or not something was removed, so the tests look at the disk to
  // tell the cases apart.
  const auto remove = [&](const std::string& id) { return ok("scenarios_remove_media", json{{"scenarioId", id}}.dump()); };
  EXPECT_EQ(remove(kKept), json(nullptr));
  EXPECT_TRUE(fs::exists(media(kKept))) << "a scenario that exists keeps its media";
  EXPECT_EQ(remove(kGone), json(nullptr));
  EXPECT_FALSE(fs::exists(media(kGone)));
  EXPECT_EQ(remove(kGone), json(nullptr)) << "twice is not an error";

  // Ids that are not scenario folder names never reach the file system.
  fs::create_directories(dir_.path() / "downloads" / "history" / "r1");
  // Joined to the scenarios folder, ".." would mean downloads, "../history" the folder made above,
  // "" the scenarios folder itself, and "/tmp" would replace the path altogether. All are answered
  // with null, and the next two checks show that nothing went.
  for (const std::string id : {"..", "../history", "", "/tmp", "scenarios"}) EXPECT_EQ(remove(id), json(nullptr)) << id;
  EXPECT_TRUE(fs::exists(dir_.path() / "downloads" / "history" / "r1"));
  EXPECT_TRUE(fs::exists(root()));
  // An id that is absent is an error, while one that is merely unusable is not.
  EXPECT_EQ(error("scenarios_remove_media", "{}"),
            "invalid args 'scenarioId' for command 'scenarios_remove_media': missing required key");
}

}  // namespace
}  // namespace lumora

// Run history on real database files: recording in one transaction,
// retention with media folders, paging, argument refusals, and that no key
// reaches the history tables.

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "db/history_media.h"
#include "db/history_store.h"
#include "store_test_support.h"

namespace lumora::testing {
namespace {

namespace fs = std::filesystem;

// Splits the key at its first "::", so "p::m" gives providerId "p" and modelId "m"; a key without
// the separator would yield wrong ids. The number i only changes the output text. A completed
// entry gets the answer fields and a failed one just an error, which is why usage and cost of a
// failed result read back as null.
json result_entry(const std::string& run_id, const std::string& key, const std::string& status, int i = 0) {
  json r{{"modelKey", key},
         {"providerId", key.substr(0, key.find("::"))},
         {"modelId", key.substr(key.find("::") + 2)},
         {"status", status},
         {"variantId", "v1"}};
  if (status == "completed") {
    r["outputText"] = "reply " + std::to_string(i);
    r["latencyMs"] = 412;
    r["usage"] = {{"inputTokens", 35}, {"outputTokens", 128}};
    r["costUsd"] = 0.0125;
    r["eval"] = {{"passed", true}, {"results", json::array()}};
    // The path has to lie below history/<run id>/ of the run the entry is recorded under, or
    // history_record refuses it; entries used under another run id must have their assets emptied.
    // The token in sourceUrl is there to be looked for in the tables later.
    r["assets"] = json::array({{{"type", "image"},
                                {"relativePath", "history/" + run_id + "/p_m/asset_0.png"},
                                {"fileName", "asset_0.png"},
                                {"sourceUrl", "https://cdn.example/x.png?token=secret-token"}}});
  } else {
    r["error"] = "chat failed (500 Internal Server Error): boom";
  }
  return r;
}

// A null results value stands for the default pair, one completed and one failed result, so a
// plain run has model_count 2, completed_count 1 and failed_count 1. Both times are fixed, so runs
// made here all start at the same moment and a test on their order depends on the order of
// recording.
json record_args(const std::string& id, const std::string& prompt, std::optional<int> keep = std::nullopt,
                 json results = nullptr) {
  if (results.is_null()) {
    results = json::array({result_entry(id, "p::m", "completed"), result_entry(id, "p::n", "failed")});
  }
  json args{{"input",
             {{"runId", id},
              {"startedAt", "2026-01-01T10:00:00.000Z"},
              {"endedAt", "2026-01-01T10:00:01.500Z"},
              {"studioState", {{"prompt", prompt}, {"selectedModels", json::array()}}},
              {"results", results}}}};
  // Tests whether a value was given, not whether it is nonzero: keep 0 has to be sent, since it
  // means that no run is kept, while leaving the key out applies no limit chosen by the test.
  if (keep) args["keep"] = *keep;
  return args;
}

class HistoryTest : public StoreFixture {
 protected:
  json record(const std::string& id, const std::string& prompt, std::optional<int> keep = std::nullopt) {
    return ok("history_record", record_args(id, prompt, keep).dump());
  }
  fs::path media(const std::string& id) { return dir_.path() / "downloads" / "history" / id; }
  // Writes the very file that result_entry names in relativePath, under the downloads folder.
  // Tests call it before record, as media is in place by the time a run is recorded.
  void make_media(const std::string& id) {
    fs::create_directories(media(id) / "p_m");
    std::ofstream(media(id) / "p_m" / "asset_0.png") << "png";
  }
  // Keeps the order of the answer, so a comparison with a vector checks sorting as well as
  // membership.
  std::vector<std::string> listed_ids(const std::string& args = "{}") {
    std::vector<std::string> ids;
    for (const auto& r : ok("history_list", args)) ids.push_back(r["run_id"]);
    return ids;
  }
};

TEST_F(HistoryTest, RecordedRunReadsBackWithItsResultsInOrder) {
  record("run-1", "first line\nsecond line");
  auto list = ok("history_list");
  ASSERT_EQ(list.size(), 1u);
  // The whole object is compared, so an added or missing key fails too. The prompt is cut at its
  // first line break here, while history_get below returns it in full. The failed result has no
  // cost either, yet unpriced_count is 0: only completed answers can count as unpriced.
  EXPECT_EQ(list[0], json::parse(R"({"run_id":"run-1","started_at":"2026-01-01T10:00:00.000Z",
      "ended_at":"2026-01-01T10:00:01.500Z","scenario_id":null,"prompt_line":"first line","model_count":2,
      "completed_count":1,"failed_count":1,"stopped":false,"cost_usd":0.0125,"unpriced_count":0})"));

  auto run = ok("history_get", R"({"runId":"run-1"})");
  EXPECT_EQ(run["studio_state"]["prompt"], "first line\nsecond line");
  ASSERT_EQ(run["results"].size(), 2u);
  // Of the four asset fields sent, sourceUrl does not come back. The row fields are present and
  // null because this run was not made from test case rows.
  EXPECT_EQ(run["results"][0], json::parse(R"({"variant_id":"v1","model_key":"p::m","provider_id":"p",
      "model_id":"m","status":"completed","output_text":"reply 0","error":null,"latency_ms":412,
      "usage":{"inputTokens":35,"outputTokens":128},"cost_usd":0.0125,"eval":{"passed":true,"results":[]},
      "assets":[{"fileName":"asset_0.png","relativePath":"history/run-1/p_m/asset_0.png","type":"image"}],
      "row_id":null,"row_index":null,"row_values":null,"sample":null})"));
  EXPECT_EQ(run["results"][1]["status"], "failed");
  EXPECT_EQ(run["results"][1]["usage"], nullptr);
  EXPECT_EQ(run["results"][1]["cost_usd"], nullptr);
  EXPECT_EQ(run["results"][1]["error"], "chat failed (500 Internal Server Error): boom");
  // Reading an unknown run is an error, unlike deleting one, which answers null.
  EXPECT_EQ(error("history_get", R"({"runId":"nope"})"), "Run not found.");
}

// The run "mixed" has completed answers at 0.0125 and 0.5, one completed answer without a cost and
// one failure, so the list shows 0.5125 and one unpriced answer. The run "none" has no known cost
// at all; its sum must be null, because 0 would read as free of charge.
TEST_F(HistoryTest, ListedRunsSumTheirKnownCostsAndCountAnswersWithout) {
  json unpriced = result_entry("mixed", "p::u", "completed", 1);
  unpriced.erase("costUsd");
  // This entry is recorded again under the run "none", where an asset path below history/mixed/
  // would be refused, so the assets have to go.
  unpriced["assets"] = json::array();
  json priced = result_entry("mixed", "p::m", "completed", 2);
  priced["costUsd"] = 0.5;
  priced["assets"] = json::array();
  ok("history_record", record_args("mixed", "costs", std::nullopt,
                                   json::array({result_entry("mixed", "p::m", "completed"), priced, unpriced,
                                                result_entry("mixed", "p::n", "failed")}))
                           .dump());
  ok("history_record", record_args("none", "no prices", std::nullopt, json::array({unpriced})).dump());
  auto list = ok("history_list");
  ASSERT_EQ(list.size(), 2u);
  // The newest run comes first, so index 0 is "none" and index 1 is "mixed".
  EXPECT_EQ(list[0]["cost_usd"], nullptr);
  EXPECT_EQ(list[0]["unpriced_count"], 1);
  EXPECT_DOUBLE_EQ(list[1]["cost_usd"].get<double>(), 0.5125);
  EXPECT_EQ(list[1]["unpriced_count"], 1);
  auto run = ok("history_get", R"({"runId":"mixed"})");
  EXPECT_EQ(run["results"][2]["cost_usd"], nullptr);

  // One value has the right type but lies below 0, the other is a number written as a string; both
  // get the same message, which names the field by its place in the results array.
  for (const json& bad : {json(-0.1), json("0.1")}) {
    json entry = result_entry("bad", "p::m", "completed");
    entry["costUsd"] = bad;
    EXPECT_EQ(error("history_record", record_args("bad", "p", std::nullopt, json::array({entry})).dump()),
              "invalid args 'input' for command 'history_record': field 'results[0].costUsd': expected a number of 0 "
              "or more")
        << bad.dump();
  }
}

TEST_F(HistoryTest, StoppedRunIsMarkedInTheListAndWhenRead) {
  json args = record_args("stopped-1", "cut short");
  args["input"]["stopped"] = true;
  ok("history_record", args.dump());
  record("ended-1", "ran to the end");
  auto list = ok("history_list");
  ASSERT_EQ(list.size(), 2u);
  // Both runs carry the same start time, so the first place of "ended-1" comes from its being
  // recorded last.
  EXPECT_EQ(list[0]["run_id"], "ended-1");
  EXPECT_EQ(list[0]["stopped"], false);
  EXPECT_EQ(list[1]["stopped"], true);
  auto run = ok("history_get", R"({"runId":"stopped-1"})");
  EXPECT_EQ(run["stopped"], true);
  // Stopping a run only marks it; the results it had by then are stored like those of a finished
  // run.
  EXPECT_EQ(run["results"].size(), 2u);

  args["input"]["runId"] = "stopped-2";
  args["input"]["stopped"] = "yes";
  EXPECT_EQ(error("history_record", args.dump()),
            "invalid args 'input' for command 'history_record': field 'stopped': expected a boolean, got string");
}

// The run named in "before" is itself left out of the page: after r6, r5, r4 the next call passes
// r4 and starts at r3. The last page may be short, here only r0. A limit of 0 gives an empty page
// and does not mean unlimited, and the search ignores case. An unknown "before" is an error, so a
// caller cannot take it for the end of the list.
TEST_F(HistoryTest, ListIsNewestFirstAndPagesWithBefore) {
  for (int i = 0; i < 7; ++i) record("r" + std::to_string(i), "prompt " + std::to_string(i));
  EXPECT_EQ(listed_ids(R"({"limit":3})"), (std::vector<std::string>{"r6", "r5", "r4"}));
  EXPECT_EQ(listed_ids(R"({"limit":3,"before":"r4"})"), (std::vector<std::string>{"r3", "r2", "r1"}));
  EXPECT_EQ(listed_ids(R"({"limit":3,"before":"r1"})"), (std::vector<std::string>{"r0"}));
  EXPECT_EQ(listed_ids(R"({"search":"PROMPT 3"})"), (std::vector<std::string>{"r3"}));
  EXPECT_EQ(listed_ids(R"({"limit":0})"), std::vector<std::string>{});
  EXPECT_EQ(error("history_list", R"({"before":"gone"})"), "Run not found.");
}

// With keep 5 the first three records remove nothing. The fourth passes keep 2, so k3 and k2 stay,
// and the answer names the removed runs from newer to older: k1, then k0.
TEST_F(HistoryTest, RetentionKeepsTheNewestAndRemovesOlderMediaFolders) {
  for (int i = 0; i < 3; ++i) {
    make_media("k" + std::to_string(i));
    record("k" + std::to_string(i), "p", 5);
  }
  make_media("k3");
  auto answer = record("k3", "p", 2);
  EXPECT_EQ(answer["removed"], json::parse(R"(["k1","k0"])"));
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"k3", "k2"}));
  EXPECT_FALSE(fs::exists(media("k0")));
  EXPECT_FALSE(fs::exists(media("k1")));
  EXPECT_TRUE(fs::exists(media("k2") / "p_m" / "asset_0.png"));
  EXPECT_TRUE(fs::exists(media("k3") / "p_m" / "asset_0.png"));
  sqlite3* db = raw_db();
  // Counts the rows in the table itself, because the commands would not show results left without
  // a run. Two runs remain with two results each, which makes 4.
  auto count = db::Statement::prepare(db, "SELECT COUNT(*) FROM history_results");
  ASSERT_TRUE(count.ok());
  // The statement has to be stepped onto its row before the column can be read.
  ASSERT_TRUE(count->step().ok());
  EXPECT_EQ(count->int64(0), 4) << "results of removed runs go with them";

  // Keep none: nothing is recorded and every run and folder goes.
  make_media("k4");
  record("k4", "p", 0);
  EXPECT_TRUE(listed_ids().empty());
  for (const char* id : {"k2", "k3", "k4"}) EXPECT_FALSE(fs::exists(media(id))) << id;
}

// Covers removal of a single run and of everything. Each run gets its media first, so rows and
// folders can both be checked after every command.
TEST_F(HistoryTest, DeleteAndClearRemoveRowsAndMedia) {
  for (const char* id : {"a", "b", "c"}) {
    make_media(id);
    record(id, "p");
  }
  EXPECT_EQ(ok("history_delete", R"({"runId":"b"})"), nullptr);
  EXPECT_EQ(ok("history_delete", R"({"runId":"b"})"), nullptr) << "deleting twice is not an error";
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"c", "a"}));
  EXPECT_FALSE(fs::exists(media("b")));
  EXPECT_TRUE(fs::exists(media("a")));
  // A run id is never a path: nothing outside the history folder is touched.
  fs::create_directories(dir_.path() / "downloads" / "scenarios" / "s");
  // Appended to the history folder, this id would lead to downloads/scenarios. The command answers
  // null, as for any id without a run, and leaves that folder in place.
  EXPECT_EQ(ok("history_delete", R"({"runId":"../scenarios"})"), nullptr);
  EXPECT_TRUE(fs::exists(dir_.path() / "downloads" / "scenarios" / "s"));

  EXPECT_EQ(ok("history_clear"), nullptr);
  EXPECT_TRUE(listed_ids().empty());
  // Clearing takes away the history folder itself and not just what is in it; its neighbour under
  // downloads stays.
  EXPECT_FALSE(fs::exists(dir_.path() / "downloads" / "history"));
  EXPECT_TRUE(fs::exists(dir_.path() / "downloads" / "scenarios" / "s"));
}

// Sets up four kinds of entry: the folder of a recorded run, a folder with a valid id but no run,
// a folder whose name holds spaces and so cannot be a run id, and a plain file whose name could be
// one. Only the second and the last may go.
TEST_F(HistoryTest, StartUpRemovesMediaFoldersOfRunsNeverRecorded) {
  make_media("kept");
  record("kept", "p");
  make_media("copied-then-crashed");
  fs::create_directories(media("not a run id"));
  std::ofstream(media("plain-file")) << "x";
  const fs::path history = dir_.path() / "downloads" / "history";

  // Called directly on the open database, so that the folders can be prepared before it looks at
  // them.
  db::remove_unrecorded_media(raw_db(), history);
  EXPECT_TRUE(fs::exists(media("kept") / "p_m" / "asset_0.png"));
  EXPECT_FALSE(fs::exists(media("copied-then-crashed")));
  EXPECT_FALSE(fs::exists(media("plain-file")));
  EXPECT_TRUE(fs::exists(media("not a run id"))) << "only names a run could have are touched";

  // A link in place of the history folder is not followed.
  TempDir elsewhere;
  // The name is a valid run id without a record, so this folder would be removed if the link were
  // followed.
  fs::create_directories(elsewhere.path() / "orphan-looking");
  // The real folder has to go first, because a symlink cannot be created where something already
  // exists.
  fs::remove_all(history);
  fs::create_directory_symlink(elsewhere.path(), history);
  db::remove_unrecorded_media(raw_db(), history);
  EXPECT_TRUE(fs::exists(elsewhere.path() / "orphan-looking"));
}

TEST_F(HistoryTest, ArgumentsAreRefusedWithTheKeyAndCommand) {
  // Pairs complete arguments with the exact message. A bad field inside the input is named by its
  // path, such as results[0].assets[0].relativePath, while a bad top-level argument is named by
  // its key. For keep -1 the message says "got number" because the type fits and only the value is
  // out of range. The last case names a path below scenarios/ where run "r" may only use
  // history/r/.
  const std::pair<json, std::string> cases[] = {
      {json::object(), "invalid args 'input' for command 'history_record': missing required key"},
      {record_args("../x", "p"), "invalid args 'input' for command 'history_record': field 'runId': expected 1 to 64 "
                                 "of A-Z a-z 0-9 - _"},
      {record_args("r", "p", -1), "invalid args 'keep' for command 'history_record': expected a non-negative integer, "
                                  "got number"},
      {record_args("r", "p", std::nullopt, json("x")),
       "invalid args 'input' for command 'history_record': field 'results': expected an array, got string"},
      {record_args("r", "p", std::nullopt, json::array({json{{"modelKey", "p::m"}}})),
       "invalid args 'input' for command 'history_record': missing field 'results[0].providerId'"},
      {record_args("r", "p", std::nullopt,
                   json::array({json{{"modelKey", "a::b"}, {"providerId", "a"}, {"modelId", "b"}, {"status", "running"}}})),
       "invalid args 'input' for command 'history_record': field 'results[0].status': expected \"completed\" or "
       "\"failed\""},
      {record_args("r", "p", std::nullopt,
                   json::array({json{{"modelKey", "a::b"}, {"providerId", "a"}, {"modelId", "b"}, {"status", "completed"},
                                     {"assets", json::array({{{"type", "image"}, {"fileName", "x"},
                                                              {"relativePath", "scenarios/s/x.png"}}})}}})),
       "invalid args 'input' for command 'history_record': field 'results[0].assets[0].relativePath': expected a path "
       "below history/r/"},
  };
  for (const auto& [args, message] : cases) EXPECT_EQ(error("history_record", args.dump()), message) << args.dump();
  EXPECT_EQ(error("history_list", R"({"limit":"5"})"),
            "invalid args 'limit' for command 'history_list': expected a non-negative integer, got string");
  EXPECT_EQ(error("history_get", "{}"), "invalid args 'runId' for command 'history_get': missing required key");
  EXPECT_EQ(error("history_delete", R"({"runId":3})"),
            "invalid args 'runId' for command 'history_delete': expected a string, got number");
  EXPECT_TRUE(listed_ids().empty()) << "a refused record stores nothing";
}

// Without "replace" or "append" a second record under a used id is an error. The run must then
// read back as it was first stored: the prompt is still "first" and there are 2 results, not 4.
TEST_F(HistoryTest, FailedInsertLeavesNoPartOfTheRun) {
  record("dup", "first");
  // The same id again fails on the primary key after nothing else changed.
  auto r = call("history_record", record_args("dup", "second").dump());
  ASSERT_FALSE(r.ok());
  auto run = ok("history_get", R"({"runId":"dup"})");
  EXPECT_EQ(run["studio_state"]["prompt"], "first");
  EXPECT_EQ(run["results"].size(), 2u);
}

// With "replace" the same id is accepted and the new results take the place of the old ones: still
// two results, now both completed. The run is listed once, and it is not reported among the
// removed runs, since that list is for runs dropped by retention.
TEST_F(HistoryTest, RetriedRunReplacesItsEarlierRecord) {
  record("older", "another run");
  record("retried", "first try");
  json again = record_args("retried", "first try", std::nullopt,
                           json::array({result_entry("retried", "p::m", "completed"),
                                        result_entry("retried", "p::n", "completed")}));
  again["input"]["replace"] = true;
  EXPECT_EQ(ok("history_record", again.dump())["removed"], json::array());
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"retried", "older"}));
  auto run = ok("history_get", R"({"runId":"retried"})");
  ASSERT_EQ(run["results"].size(), 2u);
  EXPECT_EQ(run["results"][1]["status"], "completed");
  // The counts in the list follow the new results: the first try had one failure, the retry has
  // none.
  EXPECT_EQ(ok("history_list")[0]["failed_count"], 0);

  // Replacing a run never recorded just records it.
  json fresh = record_args("fresh", "p");
  fresh["input"]["replace"] = true;
  ok("history_record", fresh.dump());
  EXPECT_EQ(listed_ids().size(), 3u);
}

// Builds a result tied to a test case row. The run id "rows" given to result_entry only shapes the
// asset path, and the assets are emptied at once, so the entry may be recorded under any run. The
// index goes into the output text, rowIndex and the city value. Sample and position are sent only
// when given, and a given 0 is sent too.
json row_entry(const std::string& key, const std::string& status, const std::string& row, int index,
               std::optional<int> sample, std::optional<int> position) {
  json r = result_entry("rows", key, status, index);
  r["assets"] = json::array();
  r["rowId"] = row;
  r["rowIndex"] = index;
  r["rowValues"] = {{"city", "Oslo " + std::to_string(index)}, {"expected", "yes"}};
  if (sample) r["sample"] = *sample;
  if (position) r["position"] = *position;
  return r;
}

// The first two results share model and row and differ in their sample, 0 and 1, so neither may
// overwrite the other. The third has no row at all.
TEST_F(HistoryTest, ResultsKeepTheirTestCaseRowAndSample) {
  json results = json::array({row_entry("p::m", "completed", "row-a", 0, 0, std::nullopt),
                              row_entry("p::m", "failed", "row-a", 0, 1, std::nullopt),
                              result_entry("rows", "p::n", "completed")});
  results[2]["assets"] = json::array();
  ok("history_record", record_args("rows", "cases", std::nullopt, results).dump());
  auto run = ok("history_get", R"({"runId":"rows"})");
  ASSERT_EQ(run["results"].size(), 3u);
  EXPECT_EQ(run["results"][0]["row_id"], "row-a");
  EXPECT_EQ(run["results"][0]["row_index"], 0);
  EXPECT_EQ(run["results"][0]["row_values"], json::parse(R"({"city":"Oslo 0","expected":"yes"})"));
  EXPECT_EQ(run["results"][0]["sample"], 0);
  EXPECT_EQ(run["results"][1]["sample"], 1);
  EXPECT_EQ(run["results"][1]["status"], "failed");
  for (const char* key : {"row_id", "row_index", "row_values", "sample"}) {
    // This check has to come before the next one: operator[] on a non-const json object inserts
    // null for a missing key, so the comparison alone would also pass if the key were absent.
    EXPECT_TRUE(run["results"][2].contains(key)) << key;
    EXPECT_EQ(run["results"][2][key], nullptr) << key;
  }

  const std::string prefix = "invalid args 'input' for command 'history_record': field 'results[0].";
  // Each case replaces one field of an otherwise valid entry. The row id of 65 characters is one
  // over the limit, and the empty one is one under. For 1.5 and -1 the type is a number, so the
  // message can only say that a whole number of 0 or more was expected.
  const std::pair<std::pair<const char*, json>, std::string> bad[] = {
      {{"rowId", ""}, prefix + "rowId': expected 1 to 64 characters"},
      {{"rowId", std::string(65, 'x')}, prefix + "rowId': expected 1 to 64 characters"},
      {{"rowId", 7}, prefix + "rowId': expected a string, got number"},
      {{"rowIndex", -1}, prefix + "rowIndex': expected a whole number of 0 or more, got number"},
      {{"rowIndex", 1.5}, prefix + "rowIndex': expected a whole number of 0 or more, got number"},
      {{"rowValues", json::array()}, prefix + "rowValues': expected an object of strings"},
      {{"rowValues", {{"n", 1}}}, prefix + "rowValues': expected an object of strings"},
      {{"sample", "2"}, prefix + "sample': expected a whole number of 0 or more, got string"},
      {{"position", -3}, prefix + "position': expected a whole number of 0 or more, got number"},
  };
  for (const auto& [change, message] : bad) {
    // A fresh entry for every case keeps the bad field of one round out of the next.
    json entry = row_entry("p::m", "completed", "row-a", 0, 0, std::nullopt);
    entry[change.first] = change.second;
    EXPECT_EQ(error("history_record", record_args("bad-row", "p", std::nullopt, json::array({entry})).dump()), message)
        << entry.dump();
  }
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"rows"}) << "a refused record stores nothing";
}

TEST_F(HistoryTest, RunRecordedInPartsGrowsAndRetriedCellsReplaceTheirPlaces) {
  // Every part sends the complete arguments of the run with "append" set, not just the new
  // results. The end time and the stopped mark of the latest part replace those stored before. The
  // answer is returned so that a caller may look at the removed runs.
  auto part = [&](const std::string& ended, bool stopped, json results, std::optional<int> keep = std::nullopt) {
    json args = record_args("parts", "cases in parts", keep, std::move(results));
    args["input"]["append"] = true;
    args["input"]["endedAt"] = ended;
    args["input"]["stopped"] = stopped;
    return ok("history_record", args.dump());
  };
  record("before", "an older run");
  // The first part makes the run; answers arrive in any order, their places keep the run's order.
  part("2026-01-01T10:00:02.000Z", false,
       json::array({row_entry("p::m", "completed", "r2", 1, std::nullopt, 2),
                    row_entry("p::m", "failed", "r1", 0, std::nullopt, 0)}));
  auto list = ok("history_list");
  EXPECT_EQ(list[0]["run_id"], "parts");
  EXPECT_EQ(list[0]["completed_count"], 1);
  EXPECT_EQ(list[0]["failed_count"], 1);
  EXPECT_EQ(list[0]["ended_at"], "2026-01-01T10:00:02.000Z");

  // Places 2 and 0 are taken by now, and this result carries place 1, so it has to appear between
  // them although it arrives last.
  part("2026-01-01T10:00:05.000Z", true, json::array({row_entry("p::n", "completed", "r1", 0, std::nullopt, 1)}));
  auto run = ok("history_get", R"({"runId":"parts"})");
  ASSERT_EQ(run["results"].size(), 3u);
  std::vector<std::string> order;
  for (const auto& r : run["results"]) order.push_back(r["row_id"].get<std::string>() + "/" + r["model_key"].get<std::string>());
  // The results arrived with places 2, 0 and 1 and are read back as 0, 1, 2.
  EXPECT_EQ(order, (std::vector<std::string>{"r1/p::m", "r1/p::n", "r2/p::m"}));
  EXPECT_EQ(run["stopped"], true);
  EXPECT_EQ(run["ended_at"], "2026-01-01T10:00:05.000Z");
  // Three results come from two different models, p::m and p::n, so this counts models and not
  // results.
  EXPECT_EQ(run["model_count"], 2);
  EXPECT_EQ(run["studio_state"]["prompt"], "cases in parts");

  // A retry of the failed cell lands at its place.
  part("2026-01-01T10:00:09.000Z", false, json::array({row_entry("p::m", "completed", "r1", 0, std::nullopt, 0)}));
  run = ok("history_get", R"({"runId":"parts"})");
  // Place 0 was already filled by the failed cell, so the retry replaces it and the number of
  // results stays at 3. The counts change with it, from 2 completed and 1 failed to 3 and 0.
  ASSERT_EQ(run["results"].size(), 3u);
  EXPECT_EQ(run["results"][0]["status"], "completed");
  EXPECT_EQ(run["completed_count"], 3);
  EXPECT_EQ(run["failed_count"], 0);
  // The part before had set the mark; the latest one clears it.
  EXPECT_EQ(run["stopped"], false);

  // Results without a place go after the last one.
  part("2026-01-01T10:00:10.000Z", false, json::array({row_entry("p::o", "completed", "r3", 2, std::nullopt, std::nullopt)}));
  run = ok("history_get", R"({"runId":"parts"})");
  ASSERT_EQ(run["results"].size(), 4u);
  // The highest place in use is 2, so this result without one becomes the fourth.
  EXPECT_EQ(run["results"][3]["row_id"], "r3");
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"parts", "before"})) << "one run, however many parts";
}

// Keep 1 leaves room for a single run. The long run starts first and "newer" is recorded after its
// first part, so counting from the newest alone would drop the long run in the middle of its
// recording.
TEST_F(HistoryTest, RetentionNeverRemovesTheRunBeingRecordedInParts) {
  json first = record_args("long-run", "p", 1, json::array({row_entry("p::m", "completed", "r1", 0, std::nullopt, 0)}));
  first["input"]["append"] = true;
  ok("history_record", first.dump());
  // Another run ends while the long one still goes (a second window, a retry elsewhere).
  record("newer", "p", 5);
  json next = record_args("long-run", "p", 1, json::array({row_entry("p::m", "completed", "r2", 1, std::nullopt, 1)}));
  next["input"]["append"] = true;
  // The one place goes to the run this part belongs to, and the run recorded after its start is
  // removed instead. Both parts of the long run are still there.
  EXPECT_EQ(ok("history_record", next.dump())["removed"], json::array({"newer"}));
  auto run = ok("history_get", R"({"runId":"long-run"})");
  EXPECT_EQ(run["results"].size(), 2u);

  // Keeping none still records nothing.
  json none = record_args("long-run", "p", 0, json::array({row_entry("p::m", "completed", "r3", 2, std::nullopt, 2)}));
  none["input"]["append"] = true;
  // Keep 0 outweighs that protection: the new part is not stored and the earlier parts go as well.
  ok("history_record", none.dump());
  EXPECT_TRUE(listed_ids().empty());
}

TEST_F(HistoryTest, NoKeyOrTokenReachesTheHistoryTables) {
  // Stores a real provider key in the same database first, so there is something that could leak
  // into the history tables.
  add_provider("Main", "openai", "sk-live-SECRET-123");
  record("s1", "p");
  sqlite3* db = raw_db();
  std::string all;
  for (std::string table : {"history_runs", "history_results"}) {
    // Takes the column names from the database, so a column added later is searched without a
    // change here. They become one expression that joins all columns as text. COALESCE is needed
    // because joining with NULL in SQLite makes the whole result NULL, which would hide the other
    // columns of that row.
    std::string columns;
    auto names = db::Statement::prepare(db, "SELECT name FROM pragma_table_info('" + table + "')");
    ASSERT_TRUE(names.ok());
    while (*names->step()) columns += (columns.empty() ? "" : "||'|'||") + ("COALESCE(CAST(" + names->text(0) + " AS TEXT),'')");
    auto rows = db::Statement::prepare(db, "SELECT " + columns + " FROM " + table);
    ASSERT_TRUE(rows.ok()) << rows.error();
    while (*rows->step()) all += rows->text(0) + "\n";
  }
  // Shows that the dump really holds recorded data; without it the checks for absent text would
  // also pass on an empty string.
  EXPECT_THAT(all, ::testing::HasSubstr("reply 0"));
  EXPECT_THAT(all, ::testing::Not(::testing::HasSubstr("sk-live")));
  EXPECT_THAT(all, ::testing::Not(::testing::HasSubstr("enc:gcm1")));
  EXPECT_THAT(all, ::testing::Not(::testing::HasSubstr("secret-token"))) << "source addresses are not kept";
}

// One thread lists without pause while the test thread records 40 more runs. A listing may show
// any number of the new runs, but never one with only part of its results and never fewer than the
// 40 base runs. Problems are counted in an atomic and checked after the join.
TEST_F(HistoryTest, RunRecordedWhileAnotherIsBeingListed) {
  for (int i = 0; i < 40; ++i) record("base" + std::to_string(i), "p");
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread lister([&] {
    while (!done) {
      // The answer is read right after invoke_text returns, so the callback has to have run by
      // then; a missing answer counts as a failure.
      std::optional<Result<json>> answer;
      dispatcher_->invoke_text("history_list", R"({"limit":1000})", [&](Result<json> r) { answer.emplace(std::move(r)); });
      if (!answer || !answer->ok()) {
        ++bad;
        // There is no list to look into after a failed answer, so the checks below must be
        // skipped.
        continue;
      }
      // Every listed run is whole: its counts match the two results it was recorded with.
      for (const auto& r : **answer) {
        if (r["completed_count"] != 1 || r["failed_count"] != 1) ++bad;
      }
      if ((*answer)->size() < 40) ++bad;
    }
  });
  for (int i = 0; i < 40; ++i) {
    std::optional<Result<json>> answer;
    std::string id = "new" + std::to_string(i);
    dispatcher_->invoke_text("history_record", record_args(id, "p").dump(),
                             [&](Result<json> r) { answer.emplace(std::move(r)); });
    // An EXPECT and not an ASSERT: returning from the test here would destroy the running thread
    // object before its join, which ends the whole program.
    EXPECT_TRUE(answer && answer->ok()) << id;
  }
  // Has to be set before the join, since the lister loops until it sees it.
  done = true;
  lister.join();
  EXPECT_EQ(bad, 0);
  // 40 base runs and 40 new ones make 80, and the limit of 1000 keeps the page from cutting them
  // off.
  EXPECT_EQ(listed_ids(R"({"limit":1000})").size(), 80u);
}

}  // namespace
}  // namespace lumora::testing

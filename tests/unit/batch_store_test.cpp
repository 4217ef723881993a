// The batch tables: made by the migration, jobs and items kept and changed
// the way the batch service relies on (only unsettled jobs change; an item
// moves only from the state the caller read, and its cost counts once).

#include "db/batch_store.h"

#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "db/transaction.h"
#include "store_test_support.h"

namespace lumora::testing {
namespace {

class BatchStore : public StoreFixture {
 protected:
  db::BatchJob job(const std::string& id, const std::string& run, std::optional<std::int64_t> next_poll) {
    db::BatchJob j;
    j.id = id;
    j.run_id = run;
    j.provider_id = "p1";
    j.kind = "openai";
    j.remote_id = next_poll ? std::optional<std::string>("batch_" + id) : std::nullopt;
    j.next_poll_at = next_poll;
    j.parameters = json{{"evaluators", json::array()}};
    j.created_at = j.updated_at = "2025-01-01T00:00:0" + id.substr(id.size() - 1) + "+00:00";
    return j;
  }
  std::vector<db::BatchItemRow> items(std::size_t n) {
    std::vector<db::BatchItemRow> out;
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back({"c" + std::to_string(i), i, json{{"prompt", "p" + std::to_string(i)}}, "pending", nullptr});
    }
    return out;
  }
};

TEST_F(BatchStore, MigrationAddsTheTablesToAnOlderDatabaseAndKeepsThem) {
  sqlite3* db = raw_db();
  ASSERT_TRUE(db::exec_batch(db, "DROP TABLE batch_items; DROP TABLE batch_jobs;").ok());
  open();  // an older database: no batch tables yet
  ASSERT_TRUE(db::insert_batch_job(raw_db(), job("j1", "r1", 5), items(2)).ok());
  open();  // and opening again changes nothing
  auto kept = db::read_batch_job(raw_db(), "j1");
  ASSERT_TRUE(kept.ok() && *kept) << (kept.ok() ? "missing" : kept.error());
  EXPECT_EQ((*kept)->remote_id, "batch_j1");
  auto rows = db::batch_items_in_state(raw_db(), "j1", "pending", std::nullopt, 10);
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows->size(), 2u);
}

TEST_F(BatchStore, OpenJobsAreListedByDueTimeAndOnlyUnsettledOnesChange) {
  sqlite3* db = raw_db();
  ASSERT_TRUE(db::insert_batch_job(db, job("j1", "r1", 300), items(1)).ok());
  ASSERT_TRUE(db::insert_batch_job(db, job("j2", "r1", 100), items(1)).ok());
  ASSERT_TRUE(db::insert_batch_job(db, job("j3", "r2", std::nullopt), items(1)).ok());  // not accepted yet

  struct Case {
    std::optional<std::string> run;
    std::optional<std::int64_t> due_by;
    std::vector<std::string> ids;
  } cases[] = {
      {std::nullopt, std::nullopt, {"j3", "j2", "j1"}},  // unpolled first (NULL sorts low)
      {std::nullopt, 200, {"j2"}},
      {std::nullopt, 300, {"j2", "j1"}},
      {"r1", std::nullopt, {"j2", "j1"}},
      {"r2", 1000, {}},
  };
  for (const auto& c : cases) {
    auto ids = db::open_batch_jobs(db, c.run, c.due_by);
    ASSERT_TRUE(ids.ok()) << ids.error();
    EXPECT_EQ(*ids, c.ids) << c.run.value_or("any") << " due by " << c.due_by.value_or(-1);
  }
  auto next = db::next_batch_poll(db);
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(*next, 100);

  auto j2 = job("j2", "r1", 100);
  j2.state = "ended";
  j2.settled = true;
  auto changed = db::update_batch_job(db, j2);
  ASSERT_TRUE(changed.ok());
  EXPECT_TRUE(*changed);
  j2.state = "running";  // a late poll must not reopen it
  changed = db::update_batch_job(db, j2);
  ASSERT_TRUE(changed.ok());
  EXPECT_FALSE(*changed);
  auto read = db::read_batch_job(db, "j2");
  ASSERT_TRUE(read.ok() && *read);
  EXPECT_EQ((*read)->state, "ended");
  EXPECT_EQ(*db::next_batch_poll(db), 300);

  auto listed = db::list_batch_jobs(db, "r1");
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, "j2");  // newest first
  EXPECT_EQ((*listed)[0].parameters, (json{{"evaluators", json::array()}}));
}

TEST_F(BatchStore, ItemsMoveOnlyFromTheStateReadAndTheirCostCountsOnce) {
  sqlite3* db = raw_db();
  ASSERT_TRUE(db::insert_batch_job(db, job("j1", "r1", 1), items(5)).ok());
  std::vector<db::BatchItemChange> part{{"c0", "done", nullptr, 0.25},
                                        {"c1", "judging", json{{"text", "t"}}, std::nullopt},
                                        {"c9", "done", nullptr, 5.0}};  // no such item
  auto moved = db::change_batch_items(db, "j1", "pending", part);
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(*moved, 2u);
  moved = db::change_batch_items(db, "j1", "pending", part);  // the same part again
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(*moved, 0u);
  EXPECT_DOUBLE_EQ((*db::read_batch_job(db, "j1"))->cost_usd.value_or(-1), 0.25);

  auto judging = db::batch_items_in_state(db, "j1", "judging", std::nullopt, 10);
  ASSERT_TRUE(judging.ok());
  ASSERT_EQ(judging->size(), 1u);
  EXPECT_EQ((*judging)[0].answer, (json{{"text", "t"}}));

  auto by_id = db::batch_items_with_ids(db, "j1", {"c0", "c2", "c3", "c7"}, "pending");
  ASSERT_TRUE(by_id.ok());
  ASSERT_EQ(by_id->size(), 2u);
  EXPECT_EQ((*by_id)[0].custom_id, "c2");

  // Pages by position.
  auto first = db::batch_items_in_state(db, "j1", "pending", std::nullopt, 2);
  auto rest = db::batch_items_in_state(db, "j1", "pending", first->back().position, 2);
  ASSERT_TRUE(first.ok() && rest.ok());
  EXPECT_EQ(first->size(), 2u);
  ASSERT_EQ(rest->size(), 1u);
  EXPECT_EQ((*rest)[0].custom_id, "c4");
}

TEST_F(BatchStore, StopMarksAndSavedModelPrices) {
  sqlite3* db = raw_db();
  auto j = job("j1", "r1", 1);
  ASSERT_TRUE(db::insert_batch_job(db, j, {}).ok());
  EXPECT_FALSE(*db::batch_run_stopped(db, "r1"));
  j.stopped = true;
  ASSERT_TRUE(db::update_batch_job(db, j).ok());
  EXPECT_TRUE(*db::batch_run_stopped(db, "r1"));
  EXPECT_FALSE(*db::batch_run_stopped(db, "r2"));

  const std::string provider = add_provider("P")["id"];
  ok("saved_models_add", json{{"input", {{"providerId", provider}, {"modelId", "priced"}, {"displayName", "M"},
                                         {"modality", "text"}, {"referenceImage", false}, {"referenceAudio", false},
                                         {"acceptsFileAttachments", false}, {"inputPricePerMTok", 2.5},
                                         {"outputPricePerMTok", 10.0}}}}
                             .dump());
  ok("saved_models_add", json{{"input", {{"providerId", provider}, {"modelId", "half"}, {"displayName", "H"},
                                         {"modality", "text"}, {"referenceImage", false}, {"referenceAudio", false},
                                         {"acceptsFileAttachments", false}, {"inputPricePerMTok", 2.5}}}}
                             .dump());
  auto priced = db::saved_model_prices(raw_db(), provider, "priced");
  ASSERT_TRUE(priced.ok() && *priced);
  EXPECT_DOUBLE_EQ((*priced)->input, 2.5);
  EXPECT_DOUBLE_EQ((*priced)->output, 10.0);
  for (const char* model : {"half", "unknown"}) {
    auto none = db::saved_model_prices(raw_db(), provider, model);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none) << model;
  }
}

}  // namespace
}  // namespace lumora::testing

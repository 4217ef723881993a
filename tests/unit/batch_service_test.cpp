// Batch runs end to end on a real database: cells grouped into provider
// batches (an in-memory fake of the batch services), polled with backoff,
// results mapped into one History run, and live calls and judges through the
// fake provider server on loopback.

#include "runs/batch_service.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "app/task_pool.h"
#include "db/batch_store.h"
#include "db/init.h"
#include "provider_test_support.h"
#include "store_test_support.h"

namespace lumora::runs {
namespace {

namespace ph = provider_http;
using namespace std::chrono_literals;

// The providers' batch services, in memory: batches are answered and ended
// by the test; each can be told to fail as a provider or a network does.
class FakeBatches {
 public:
  struct Batch {
    std::string remote_id;
    ph::BatchTarget target;
    std::vector<ph::BatchItem> items;
    ph::BatchState state = ph::BatchState::Queued;
    std::string message;
    std::map<std::string, ph::BatchItemResult> answers;
    bool cancelled = false;
    int status_calls = 0;
  };

  std::size_t max_items = 1000;
  std::size_t max_bytes = 1 << 30;
  std::set<std::string> refuse_kinds;  // their submits fail
  int fail_status = 0;                 // so many status calls fail next
  std::optional<std::size_t> break_results_after;  // once

  BatchBackend backend() {
    BatchBackend b;
    b.submit = [this](const ph::BatchTarget& t, const std::vector<ph::BatchItem>& items) -> Result<std::string> {
      std::lock_guard lock(mu_);
      if (refuse_kinds.count(t.kind)) return fail("Invalid batch: model not allowed");
      Batch batch;
      batch.remote_id = "batch_" + std::to_string(batches_.size());
      batch.target = t;
      batch.items = items;
      batches_.push_back(batch);
      return batch.remote_id;
    };
    b.status = [this](const ph::BatchTarget&, const std::string& id) -> Result<ph::BatchStatus> {
      std::lock_guard lock(mu_);
      Batch& batch = find(id);
      ++batch.status_calls;
      if (fail_status > 0) {
        --fail_status;
        return fail("Connection reset by peer");
      }
      ph::BatchStatus s;
      s.state = batch.state;
      s.total = batch.items.size();
      for (const auto& [cid, a] : batch.answers) ++(a.ok ? s.succeeded : s.failed);
      s.message = batch.message;
      s.result_ref = json{{"outputFileId", "file_" + id}};
      return s;
    };
    b.results = [this](const ph::BatchTarget&, const std::string& id, const ph::BatchStatus& status,
                       const std::function<void(ph::BatchItemResult)>& each) -> Status {
      std::vector<ph::BatchItemResult> out;
      std::optional<std::size_t> cut;
      {
        std::lock_guard lock(mu_);
        ++results_calls_;
        EXPECT_EQ(status.result_ref, (json{{"outputFileId", "file_" + id}}));
        for (const auto& item : find(id).items) {
          auto it = find(id).answers.find(item.custom_id);
          if (it != find(id).answers.end()) out.push_back(it->second);
        }
        cut = break_results_after;
        break_results_after.reset();
      }
      for (std::size_t i = 0; i < out.size(); ++i) {
        if (cut && i == *cut) return fail("Connection reset by peer");
        each(out[i]);
      }
      return {};
    };
    b.cancel = [this](const ph::BatchTarget&, const std::string& id) -> Status {
      std::lock_guard lock(mu_);
      find(id).cancelled = true;
      find(id).state = ph::BatchState::Cancelling;
      return {};
    };
    b.limits = [this](std::string_view kind) {
      BatchLimits l;
      l.service = kind == "openai" || kind == "anthropic" || kind == "google";
      l.per_model = kind == "google";
      l.max_items = max_items;
      l.max_bytes = max_bytes;
      l.price_factor = 0.5;
      return l;
    };
    return b;
  }

  std::vector<Batch> batches() const {
    std::lock_guard lock(mu_);
    return batches_;
  }
  int results_calls() const {
    std::lock_guard lock(mu_);
    return results_calls_;
  }
  // Answers every item of the batch by `answer` (nullopt: not answered) and sets its state.
  void finish(std::size_t index, ph::BatchState state,
              const std::function<std::optional<ph::BatchItemResult>(const ph::BatchItem&)>& answer,
              std::string message = "") {
    std::lock_guard lock(mu_);
    Batch& b = batches_.at(index);
    for (const auto& item : b.items) {
      if (auto a = answer(item)) b.answers[item.custom_id] = *a;
    }
    b.state = state;
    b.message = std::move(message);
  }

 private:
  Batch& find(const std::string& id) {
    for (auto& b : batches_) {
      if (b.remote_id == id) return b;
    }
    ADD_FAILURE() << "no batch " << id;
    return batches_.front();
  }

  mutable std::mutex mu_;
  std::vector<Batch> batches_;
  int results_calls_ = 0;
};

ph::BatchItemResult ok(const ph::BatchItem& item, std::string text, std::uint64_t in = 1000, std::uint64_t out = 500) {
  ph::BatchItemResult r;
  r.custom_id = item.custom_id;
  r.ok = true;
  r.text = std::move(text);
  r.usage = ph::TokenUsage{in, out};
  return r;
}

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class BatchServiceTest : public lumora::testing::FakeProviderTest {
 protected:
  void SetUp() override {
    FakeProviderTest::SetUp();
    lumora::testing::FakeCredentialStore none;
    auto conn = db::init_db(dir_.path() / "lumora.db", &none);
    ASSERT_TRUE(conn.ok()) << conn.error();
    auto client = http::Client::create();
    ASSERT_TRUE(client.ok());
    state_ = std::make_shared<AppState>(settings(), dir_.path(), std::move(*conn), std::move(*client));
    dispatcher_ = std::make_unique<Dispatcher>(state_, command_table());
  }
  void TearDown() override { service_.reset(); }

  json call(const std::string& cmd, const json& args) {
    auto r = lumora::testing::invoke(*dispatcher_, cmd, args);
    EXPECT_TRUE(r.ok()) << cmd << " " << args.dump() << " -> " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : json();
  }
  std::string provider(const std::string& name, const std::string& kind) {
    return call("providers_upsert", {{"input", {{"name", name}, {"providerKind", kind}, {"apiKey", "sk-" + name}}}})["id"];
  }
  void price(const std::string& provider_id, const std::string& model, double in, double out) {
    call("saved_models_add", {{"input", {{"providerId", provider_id}, {"modelId", model}, {"displayName", model},
                                         {"modality", "text"}, {"referenceImage", false}, {"referenceAudio", false},
                                         {"acceptsFileAttachments", false}, {"inputPricePerMTok", in},
                                         {"outputPricePerMTok", out}}}});
  }

  BatchService& service(BatchTiming timing = {std::chrono::hours(1), std::chrono::hours(2)}) {
    service_.reset();
    BatchService::Env env{state_->db,
                          state_->data_dir,
                          *state_->http,
                          state_->settings,
                          state_->calls,
                          [this](std::function<void()> t) { return pool_.post(std::move(t)); },
                          [this](std::string_view name, json payload) {
                            std::lock_guard lock(events_mu_);
                            events_.emplace_back(std::string(name), std::move(payload));
                          },
                          timing,
                          fake_.backend()};
    service_ = std::make_unique<BatchService>(std::move(env));
    return *service_;
  }

  static BatchCell cell(std::size_t position, const std::string& provider_id, const std::string& model,
                        std::string prompt = "") {
    BatchCell c;
    c.position = position;
    c.provider_id = provider_id;
    c.model_id = model;
    c.variant_id = "v1";
    c.prompt = prompt.empty() ? "prompt " + std::to_string(position) : prompt;
    return c;
  }
  BatchRunInput run(std::vector<BatchCell> cells, json parameters = json::object()) {
    BatchRunInput in;
    in.run_id = "run-1";
    in.started_at = "2025-03-01T10:00:00+00:00";
    in.studio_state = json{{"prompts", json::array({json{{"text", "hello"}}})}};
    in.parameters = std::move(parameters);
    in.cells = std::move(cells);
    return in;
  }
  json history() { return call("history_get", {{"runId", "run-1"}}); }
  json jobs() {
    auto listed = service_->list(std::nullopt);
    EXPECT_TRUE(listed.ok());
    return listed.ok() ? *listed : json::array();
  }
  bool finished() {
    auto f = service_->run_finished("run-1");
    return f.ok() && *f;
  }

  lumora::testing::TempDir dir_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<Dispatcher> dispatcher_;
  FakeBatches fake_;
  TaskPool pool_{16};
  std::mutex events_mu_;
  std::vector<std::pair<std::string, json>> events_;
  std::unique_ptr<BatchService> service_;
};

TEST_F(BatchServiceTest, OneBatchPerAccountAndGeminiModelSplitAtTheLimits) {
  const std::string a = provider("A", "openai"), b = provider("B", "openai"), g = provider("G", "google");
  fake_.max_items = 2;
  auto started = service().submit(run({cell(0, a, "m1"), cell(1, a, "m2"), cell(2, a, "m1"), cell(3, a, "m1"),
                                       cell(4, a, "m2"), cell(5, b, "m1"), cell(6, g, "g1"), cell(7, g, "g2"),
                                       cell(8, g, "g1")}));
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ((*started)["live"], 0);
  EXPECT_EQ((*started)["jobs"].size(), 6u);

  std::map<std::string, std::vector<std::vector<std::string>>> ids_by_key;  // key → batches' custom ids
  for (const auto& batch : fake_.batches()) {
    std::vector<std::string> ids;
    std::set<std::string> models;
    for (const auto& item : batch.items) {
      ids.push_back(item.custom_id);
      models.insert(item.model_id);
      EXPECT_EQ(item.messages, json::parse(R"([{"role":"user","content":"prompt )" +
                                           item.custom_id.substr(1) + "\"}]"));
    }
    if (batch.target.kind == "google") EXPECT_EQ(models.size(), 1u) << "a Gemini batch holds one model";
    ids_by_key[batch.target.key].push_back(ids);
  }
  using Parts = std::vector<std::vector<std::string>>;
  EXPECT_EQ(ids_by_key["sk-A"], (Parts{{"c0", "c1"}, {"c2", "c3"}, {"c4"}}));
  EXPECT_EQ(ids_by_key["sk-B"], (Parts{{"c5"}}));
  EXPECT_EQ(ids_by_key["sk-G"], (Parts{{"c6", "c8"}, {"c7"}}));

  for (const auto& job : jobs()) {
    EXPECT_EQ(job["state"], "queued") << job;
    EXPECT_TRUE(job["remoteId"].is_string()) << job;
    EXPECT_EQ(job["modelId"].is_string(), job["kind"] == "google") << job;
    EXPECT_FALSE(job["settled"]);
  }
  // The History run exists from the start, with the studio state and no results.
  json h = history();
  EXPECT_EQ(h["studio_state"]["prompts"][0]["text"], "hello");
  EXPECT_TRUE(h["results"].empty());

  // The byte limit splits too: a request that alone passes it goes by itself.
  fake_.max_items = 1000;
  fake_.max_bytes = 1;
  auto again = service_->submit(run({cell(0, a, "m1"), cell(1, a, "m1")}));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(fake_.batches().size(), 8u);

  // Two cells cannot share a place in the run.
  auto twice = service_->submit(run({cell(3, a, "m1"), cell(3, b, "m1")}));
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), "cells: position 3 appears twice");
  EXPECT_EQ(fake_.batches().size(), 8u);
}

TEST_F(BatchServiceTest, ResultsLandInTheRunWithVerdictsAndTheDiscountedCost) {
  const std::string a = provider("A", "openai");
  price(a, "m1", 2.0, 8.0);
  json params{{"temperature", 0.2},
              {"evaluators", json::array({json{{"name", "says yes"}, {"type", "contains"}, {"value", "{{want}}"}}})}};
  std::vector<BatchCell> cells;
  for (std::size_t i = 0; i < 3; ++i) {
    auto c = cell(i, a, "m1");
    c.row_id = "row" + std::to_string(i);
    c.row_index = i;
    c.row_values = {{"want", "yes"}};
    cells.push_back(c);
  }
  cells[2].sample = 1;
  ASSERT_TRUE(service().submit(run(cells, params)).ok());
  EXPECT_EQ(fake_.batches()[0].items[0].parameters, params);

  fake_.finish(0, ph::BatchState::Ended, [](const ph::BatchItem& item) -> std::optional<ph::BatchItemResult> {
    if (item.custom_id == "c0") return ok(item, "yes indeed");
    if (item.custom_id == "c1") return ok(item, "no way", 100, 100);
    ph::BatchItemResult failed;
    failed.custom_id = item.custom_id;
    failed.error = "Request content too long";
    return failed;
  });
  ASSERT_TRUE(service_->poll_now().ok());
  EXPECT_TRUE(finished());

  json results = history()["results"];
  ASSERT_EQ(results.size(), 3u) << results;
  EXPECT_EQ(results[0]["status"], "completed");
  EXPECT_EQ(results[0]["output_text"], "yes indeed");
  EXPECT_EQ(results[0]["eval"]["passed"], true);
  EXPECT_EQ(results[0]["row_id"], "row0");
  EXPECT_EQ(results[0]["row_values"], (json{{"want", "yes"}}));
  EXPECT_EQ(results[0]["variant_id"], "v1");
  EXPECT_EQ(results[0]["model_key"], a + "::m1");
  EXPECT_DOUBLE_EQ(results[0]["cost_usd"].get<double>(), (1000 * 2.0 + 500 * 8.0) / 1e6 * 0.5);
  EXPECT_EQ(results[1]["eval"]["passed"], false);
  EXPECT_EQ(results[1]["row_index"], 1);
  EXPECT_EQ(results[2]["status"], "failed");
  EXPECT_EQ(results[2]["error"], "Request content too long");
  EXPECT_EQ(results[2]["sample"], 1);

  json job = jobs()[0];
  EXPECT_EQ(job["state"], "ended");
  EXPECT_EQ(job["succeeded"], 2);
  EXPECT_EQ(job["failed"], 1);
  EXPECT_TRUE(job["settled"]);
  EXPECT_DOUBLE_EQ(job["costUsd"].get<double>(), (1000 * 2.0 + 500 * 8.0 + 100 * 2.0 + 100 * 8.0) / 1e6 * 0.5);
  std::lock_guard lock(events_mu_);
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back().first, "batch_job_update");
  EXPECT_EQ(events_.back().second, job);
}

TEST_F(BatchServiceTest, RefusedExpiredAndFailedBatchesFailTheirCellsWithTheProvidersWords) {
  const std::string a = provider("A", "openai"), b = provider("B", "openai"), c = provider("C", "anthropic");
  fake_.refuse_kinds = {"anthropic"};
  ASSERT_TRUE(service().submit(run({cell(0, a, "m"), cell(1, a, "m"), cell(2, a, "m"), cell(3, b, "m"),
                                    cell(4, c, "claude"), cell(5, "no-such-provider", "m")}))
                  .ok());
  ASSERT_EQ(fake_.batches().size(), 2u);
  const std::size_t of_a = fake_.batches()[0].target.key == "sk-A" ? 0 : 1;
  fake_.finish(of_a, ph::BatchState::Expired, [](const ph::BatchItem& item) -> std::optional<ph::BatchItemResult> {
    if (item.custom_id == "c1") return ok(item, "made it");
    return std::nullopt;
  }, "Batch expired after 24 hours");
  fake_.finish(1 - of_a, ph::BatchState::Failed, [](const ph::BatchItem&) { return std::nullopt; },
               "Invalid JSONL on line 1");
  (void)service_->poll_now();
  EXPECT_TRUE(finished());

  struct Want {
    const char* status;
    const char* error;
  } want[] = {{"failed", "Batch expired after 24 hours"}, {"completed", nullptr},
              {"failed", "Batch expired after 24 hours"}, {"failed", "Invalid JSONL on line 1"},
              {"failed", "Invalid batch: model not allowed"}, {"failed", "Provider not found"}};
  json results = history()["results"];
  ASSERT_EQ(results.size(), 6u) << results;
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(results[i]["status"], want[i].status) << i << " " << results[i];
    if (want[i].error) {
      EXPECT_EQ(results[i]["error"], want[i].error) << i;
    }
  }
  std::map<std::string, std::string> states;
  for (const auto& job : jobs()) {
    EXPECT_TRUE(job["settled"]) << job;
    states[job["providerId"]] = job["state"];
  }
  EXPECT_EQ(states[a], "expired");
  EXPECT_EQ(states[b], "failed");
  EXPECT_EQ(states[c], "failed");
}

TEST_F(BatchServiceTest, PollsBackOffWhileNothingChangesAndResetOnProgress) {
  const std::string a = provider("A", "openai");
  ASSERT_TRUE(service({1000ms, 5000ms}).submit(run({cell(0, a, "m"), cell(1, a, "m")})).ok());
  auto interval = [&] { return jobs()[0]["pollIntervalMs"].get<int>(); };
  EXPECT_EQ(interval(), 1000);
  EXPECT_TRUE(jobs()[0]["nextPollAt"].is_string());

  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    (void)service_->poll_now();
    seen.push_back(interval());
  }
  EXPECT_EQ(seen, (std::vector<int>{2000, 4000, 5000, 5000}));

  fake_.finish(0, ph::BatchState::Running, [](const ph::BatchItem& item) -> std::optional<ph::BatchItemResult> {
    if (item.custom_id == "c0") return ok(item, "first");
    return std::nullopt;
  });
  (void)service_->poll_now();
  EXPECT_EQ(interval(), 1000) << "progress resets the wait";
  EXPECT_EQ(jobs()[0]["state"], "running");
  EXPECT_EQ(jobs()[0]["succeeded"], 1);

  // A network failure keeps the job and waits longer, as a quiet poll does.
  fake_.fail_status = 1;
  EXPECT_FALSE(service_->poll_now().ok());
  EXPECT_EQ(interval(), 2000);
  EXPECT_EQ(jobs()[0]["message"], "Connection reset by peer");
  EXPECT_FALSE(jobs()[0]["settled"]);
  EXPECT_TRUE(history()["results"].empty()) << "nothing is read before the batch ends";
}

TEST_F(BatchServiceTest, ThePollerWakesForDueJobsOnItsOwn) {
  const std::string a = provider("A", "openai");
  auto& s = service({5ms, 20ms});
  s.start();
  ASSERT_TRUE(s.submit(run({cell(0, a, "m")})).ok());
  ASSERT_TRUE(eventually([&] { return fake_.batches()[0].status_calls >= 3; }));
  EXPECT_FALSE(finished());
  fake_.finish(0, ph::BatchState::Ended, [](const ph::BatchItem& item) { return ok(item, "done"); });
  ASSERT_TRUE(eventually([&] { return finished(); }));
  EXPECT_EQ(history()["results"][0]["output_text"], "done");
}

TEST_F(BatchServiceTest, AfterARestartUnfinishedJobsAreTakenUpAndEachResultLandsOnce) {
  const std::string a = provider("A", "openai");
  price(a, "m", 1.0, 1.0);
  fake_.max_items = 5000;
  std::vector<BatchCell> cells;
  for (std::size_t i = 0; i < 1200; ++i) cells.push_back(cell(i, a, "m"));
  ASSERT_TRUE(service().submit(run(cells)).ok());
  fake_.finish(0, ph::BatchState::Ended, [](const ph::BatchItem& item) { return ok(item, "a" + item.custom_id, 1, 1); });
  // The result stream breaks partway: what arrived is recorded, the rest is not.
  fake_.break_results_after = 700;
  EXPECT_FALSE(service_->poll_now().ok());
  EXPECT_EQ(history()["results"].size(), 700u);
  EXPECT_FALSE(finished());

  // A new process on the same database.
  auto& again = service({5ms, 20ms});
  again.start();
  ASSERT_TRUE(eventually([&] { return finished(); }));
  json results = history()["results"];
  ASSERT_EQ(results.size(), 1200u);
  for (std::size_t i = 0; i < results.size(); ++i) {
    ASSERT_EQ(results[i]["output_text"], "ac" + std::to_string(i)) << i;
  }
  EXPECT_EQ(fake_.results_calls(), 2);
  // Each result's cost was added to the job exactly once.
  EXPECT_NEAR(jobs()[0]["costUsd"].get<double>(), 1200 * 2 / 1e6 * 0.5, 1e-12);
  EXPECT_EQ(history()["completed_count"], 1200);
}

TEST_F(BatchServiceTest, ABatchNeverConfirmedBeforeTheProcessEndedFailsItsCellsOnStart) {
  const std::string a = provider("A", "openai");
  {
    db::BatchJob job;
    job.id = "j-lost";
    job.run_id = "run-1";
    job.provider_id = a;
    job.kind = "openai";
    job.created_at = job.updated_at = "2025-03-01T10:00:00+00:00";
    std::vector<db::BatchItemRow> items{{"c7", 7, json{{"modelKey", a + "::m"}, {"providerId", a}, {"modelId", "m"}},
                                         "pending", nullptr}};
    auto guard = state_->db.lock();
    ASSERT_TRUE(guard.ok());
    ASSERT_TRUE(db::insert_batch_job(guard->db(), job, items).ok());
  }
  service({5ms, 20ms}).start();
  ASSERT_TRUE(eventually([&] { return finished(); }));
  json results = history()["results"];
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["error"], "Interrupted before the provider confirmed the batch");
  EXPECT_EQ(jobs()[0]["state"], "failed");
  EXPECT_TRUE(fake_.batches().empty());
}

TEST_F(BatchServiceTest, CancelStopsTheProvidersBatchPollingAndLiveCalls) {
  const std::string a = provider("A", "openai"), co = provider("Co", "cohere");
  fakes::Script slow;
  slow.method = "POST";
  slow.path = "/co/v2/chat";
  slow.delay_ms = 30000;
  fake().script(slow);
  auto& s = service();
  auto started = s.submit(run({cell(0, a, "m"), cell(1, a, "m"), cell(2, co, "command-r")}));
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ((*started)["live"], 1);
  ASSERT_TRUE(eventually([&] { return !fake().requests().empty(); }));  // the live call is in flight
  (void)s.poll_now();
  const int polls = fake_.batches()[0].status_calls;

  ASSERT_TRUE(s.cancel_run("run-1").ok());
  EXPECT_TRUE(fake_.batches()[0].cancelled);
  ASSERT_TRUE(eventually([&] { return finished(); }));
  (void)s.poll_now();
  EXPECT_EQ(fake_.batches()[0].status_calls, polls) << "a cancelled job is not polled";

  json h = history();
  EXPECT_EQ(h["stopped"], true);
  ASSERT_EQ(h["results"].size(), 3u) << h;
  for (const auto& r : h["results"]) {
    EXPECT_EQ(r["status"], "failed");
    EXPECT_EQ(r["error"], "Cancelled");
  }
  EXPECT_EQ(jobs()[0]["state"], "cancelled");
  EXPECT_TRUE(jobs()[0]["settled"]);
}

TEST_F(BatchServiceTest, LiveCellsAndJudgedRulesAnswerIntoTheSameRun) {
  const std::string a = provider("A", "openai"), co = provider("Co", "cohere"), judge = provider("J", "anthropic");
  respond("POST", "/an/v1/messages", 200,
          R"({"content":[{"type":"text","text":"{\"pass\": true, \"reason\": \"Mentions rain.\"}"}],)"
          R"("usage":{"input_tokens":30,"output_tokens":7}})");
  json params{{"evaluators", json::array({json{{"name", "judged"},
                                                {"type", "judge"},
                                                {"rubric", "Mentions {{thing}}"},
                                                {"judgeModel", judge + "::claude-j"}}})}};
  auto batched = cell(0, a, "m", "Describe rain");
  batched.row_id = "r1";
  batched.row_values = {{"thing", "rain"}};
  auto live = cell(1, co, "command-r", "Describe snow");
  live.row_id = "r2";
  live.row_values = {{"thing", "snow"}};
  auto& s = service();
  ASSERT_TRUE(s.submit(run({batched, live}, params)).ok());
  fake_.finish(0, ph::BatchState::Ended, [](const ph::BatchItem& item) { return ok(item, "It rains."); });
  ASSERT_TRUE(s.poll_now().ok());
  ASSERT_TRUE(eventually([&] { return finished(); }));

  json results = history()["results"];
  ASSERT_EQ(results.size(), 2u) << results;
  EXPECT_EQ(results[0]["output_text"], "It rains.");
  EXPECT_EQ(results[0]["eval"]["passed"], true);
  EXPECT_EQ(results[0]["eval"]["results"][0]["message"], "Mentions rain.");
  EXPECT_EQ(results[1]["status"], "completed");
  EXPECT_NE(results[1]["output_text"].get<std::string>().find("Describe snow"), std::string::npos);
  EXPECT_EQ(results[1]["eval"]["passed"], true);
  int judged = 0;
  for (const auto& r : fake().requests()) {
    if (r.path != "/an/v1/messages") continue;
    ++judged;
    EXPECT_EQ(r.header("x-api-key"), "sk-J");
  }
  EXPECT_EQ(judged, 2);
}

TEST_F(BatchServiceTest, CommandsDecodeTheRunAndRefuseWhatCannotBeOne) {
  const std::string a = provider("A", "openai");
  json input{{"runId", "run-1"}, {"startedAt", "2025-03-01T10:00:00+00:00"}, {"studioState", json::object()},
             {"parameters", json::object()}, {"cells", json::array()}};
  struct Case {
    std::function<void(json&)> change;
    std::string error;
  } cases[] = {
      {[](json&) {}, "a batch run needs at least one cell"},
      {[](json& in) { in["cells"] = json::array({json{{"providerId", "p"}, {"modelId", "m"}, {"variantId", "v"},
                                                      {"prompt", "x"}}}); },
       "cells[0]: missing field 'position'"},
      {[](json& in) {
         in["cells"] = json::array();
         for (int i = 0; i <= 100000; ++i) in["cells"].push_back(json{{"position", i}});
       },
       "at most 100000 cells"},
  };
  for (const auto& c : cases) {
    json in = input;
    c.change(in);
    auto r = lumora::testing::invoke(*dispatcher_, "batch_run_start", {{"input", in}});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
  }
  // A state made by hand has no batch service; the commands say so.
  auto listed = lumora::testing::invoke(*dispatcher_, "batch_jobs_list", json::object());
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), "Batch runs are not available");

  // The setup step's state has one; a kind without a batch service runs live.
  auto setup = setup_app_state(dir_.path() / "app", settings());
  ASSERT_TRUE(setup.ok()) << setup.error();
  Dispatcher app(*setup, command_table());
  auto co = lumora::testing::invoke(app, "providers_upsert",
                                    {{"input", {{"name", "Co"}, {"providerKind", "cohere"}, {"apiKey", "sk-co"}}}});
  ASSERT_TRUE(co.ok()) << co.error();
  input["cells"] = json::array({json{{"position", 0u}, {"providerId", (*co)["id"]}, {"modelId", "command-r"},
                                     {"variantId", "v"}, {"prompt", "Hi"}, {"rowValues", {{"k", "v"}}}}});
  auto started = lumora::testing::invoke(app, "batch_run_start", {{"input", input}});
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(*started, (json{{"runId", "run-1"}, {"jobs", json::array()}, {"live", 1}}));
  ASSERT_TRUE(eventually([&] {
    auto h = lumora::testing::invoke(app, "history_get", {{"runId", "run-1"}});
    return h.ok() && (*h)["results"].size() == 1;
  }));
  auto none = lumora::testing::invoke(app, "batch_jobs_list", {{"runId", "run-1"}});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, json::array());
  auto cancelled = lumora::testing::invoke(app, "batch_run_cancel", {{"runId", "run-1"}});
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  EXPECT_TRUE(cancelled->is_null());
}

}  // namespace
}  // namespace lumora::runs

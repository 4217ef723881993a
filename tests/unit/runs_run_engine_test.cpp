#include "runs/run_engine.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/task_pool.h"
#include "provider_test_support.h"

namespace lumora::runs {
namespace {

using namespace std::chrono_literals;

class RunsRunEngine : public lumora::testing::FakeProviderTest {
 protected:
  void SetUp() override {
    FakeProviderTest::SetUp();
    settings_ = settings();
  }

  RunModel model(const std::string& kind, const std::string& id, std::optional<Prices> prices = std::nullopt) {
    RunModel m;
    m.provider_id = kind;
    m.model_id = id;
    m.model_key = kind + "::" + id;
    m.label = kind + ":" + id;
    m.target = calls::ChatTarget{"lane-" + kind, kind, std::string("sk-test"), 4, 1};
    m.prices = prices;
    return m;
  }

  RunEngine::Env env() {
    return {scheduler_, client(), settings_, [this](std::function<void()> t) { return pool_.post(std::move(t)); }};
  }

  std::vector<CellResult> run(const RunSetup& setup, RunEngine* engine = nullptr) {
    auto cells = plan_cells(setup);
    RunEngine own(env());
    RunEngine& e = engine ? *engine : own;
    std::vector<std::size_t> order;
    e.run(setup, cells, [&](std::size_t i) { order.push_back(i); });
    EXPECT_EQ(order.size(), cells.size());
    return cells;
  }

  BuildSettings settings_;
  calls::Scheduler scheduler_;
  TaskPool pool_{8};
};

TEST_F(RunsRunEngine, PlansRowsThenPromptsThenModelsThenSamples) {
  RunSetup setup;
  setup.prompts = {{"a", "A", "Say {{word}} to {{who}}"}, {"b", "B", "Shout {{word}}"}};
  setup.models = {model("openai", "m1"), model("anthropic", "m2")};
  setup.rows = {{"r1", {{"word", "hi"}, {"who", ""}}}, {"r2", {{"word", "yo"}}}};
  setup.values = {{"who", "Ada"}};
  setup.repeat = 2;
  auto cells = plan_cells(setup);
  ASSERT_EQ(cells.size(), 16u);
  std::vector<std::string> got;
  for (const auto& c : cells) {
    got.push_back(*c.row_id + "/" + c.variant_id + "/" + c.provider_id + "/" + std::to_string(*c.sample));
  }
  EXPECT_EQ(got[0], "r1/a/openai/0");
  EXPECT_EQ(got[1], "r1/a/openai/1");
  EXPECT_EQ(got[2], "r1/a/anthropic/0");
  EXPECT_EQ(got[4], "r1/b/openai/0");
  EXPECT_EQ(got[8], "r2/a/openai/0");
  // An empty cell of the row leaves the run's own value.
  EXPECT_EQ(cells[0].prompt_compiled, "Say hi to Ada");
  EXPECT_EQ(*find_value(cells[0].row_values, "who"), "Ada");
  EXPECT_EQ(cells[8].row_index, 1u);

  RunSetup plain;
  plain.prompts = {{"a", "A", "Hi {{x}}"}};
  plain.models = {model("openai", "m1")};
  plain.values = {{"x", "there"}};
  auto one = plan_cells(plain);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FALSE(one[0].row_id);
  EXPECT_FALSE(one[0].sample);
  EXPECT_EQ(one[0].prompt_compiled, "Hi there");
}

TEST_F(RunsRunEngine, AnswersAreCheckedCostedAndFailuresKept) {
  respond("POST", "/an/v1/messages", 401, R"({"error": {"message": "invalid x-api-key"}})");
  RunSetup setup;
  setup.prompts = {{"a", "A", "Name {{thing}}"}};
  setup.models = {model("openai", "m1", Prices{1.0, 2.0}), model("anthropic", "m2")};
  setup.rows = {{"r1", {{"thing", "salt"}}}, {"r2", {{"thing", "pepper"}}}};
  setup.rules = {json{{"name", "says salt"}, {"type", "contains"}, {"text", "salt"}}};
  auto cells = run(setup);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0].status, "completed");
  EXPECT_EQ(cells[0].output_text, "echo from m1: Name salt");
  ASSERT_TRUE(cells[0].eval);
  EXPECT_TRUE(cells[0].eval->passed);
  EXPECT_FALSE(cells[2].eval->passed);
  EXPECT_EQ(cells[2].eval->results[0].message, "Missing \"salt\"");
  ASSERT_TRUE(cells[0].usage);
  ASSERT_TRUE(cells[0].cost_usd);
  EXPECT_DOUBLE_EQ(*cells[0].cost_usd,
                   cells[0].usage->input_tokens * 1.0 / 1e6 + cells[0].usage->output_tokens * 2.0 / 1e6);
  EXPECT_TRUE(cells[0].latency_ms);
  EXPECT_EQ(cells[1].status, "failed");
  EXPECT_NE(cells[1].error.find("invalid x-api-key"), std::string::npos) << cells[1].error;
  EXPECT_EQ(cells[1].error.find("sk-test"), std::string::npos) << cells[1].error;
  EXPECT_FALSE(cells[1].eval);
}

TEST_F(RunsRunEngine, JudgedRulesAskTheirJudgeOnTheSameLanes) {
  respond("POST", "/an/v1/messages", 200,
          R"({"content":[{"type":"text","text":"{\"pass\": false, \"reason\": \"Too short.\"}"}],)"
          R"("usage":{"input_tokens":30,"output_tokens":7}})");
  RunSetup setup;
  setup.prompts = {{"a", "A", "Describe {{thing}}"}};
  setup.models = {model("openai", "m1")};
  setup.rows = {{"r1", {{"thing", "rain"}}}};
  setup.rules = {json{{"name", "judged"}, {"type", "judge"}, {"rubric", "Mentions {{thing}}"}, {"judgeModel", "judge"}}};
  setup.judges.emplace("judge", model("anthropic", "j1", Prices{10.0, 10.0}));
  auto cells = run(setup);
  ASSERT_EQ(cells.size(), 1u);
  ASSERT_TRUE(cells[0].eval);
  EXPECT_FALSE(cells[0].eval->passed);
  EXPECT_EQ(cells[0].eval->results[0].message, "Too short.");
  EXPECT_FALSE(cells[0].eval->results[0].pending);
  ASSERT_TRUE(cells[0].judge_usage);
  EXPECT_EQ(cells[0].judge_usage->input_tokens, 30u);
  EXPECT_DOUBLE_EQ(*cells[0].judge_cost_usd, 37 * 10.0 / 1e6);
  // The judge saw the rubric filled from the row and the answer.
  bool judged = false;
  for (const auto& r : fake().requests()) {
    if (r.path != "/an/v1/messages") continue;
    const std::string content = r.body_json()["messages"][0]["content"];
    EXPECT_NE(content.find("Mentions rain"), std::string::npos);
    EXPECT_NE(content.find("echo from m1: Describe rain"), std::string::npos);
    judged = true;
  }
  EXPECT_TRUE(judged);
}

TEST_F(RunsRunEngine, StopEndsCallsInFlightAndQueuedOnesAtOnce) {
  fakes::Script slow;
  slow.method = "POST";
  slow.path = "/oa/v1/chat/completions";
  slow.delay_ms = 20000;
  slow.body = R"({"choices":[{"message":{"content":"late"}}]})";
  fake().script(slow);
  RunSetup setup;
  setup.prompts = {{"a", "A", "x"}};
  setup.models = {model("openai", "m1"), model("anthropic", "m2")};
  setup.repeat = 10;  // 10 calls a lane, 4 at once: most of them queue
  auto cells = plan_cells(setup);
  RunEngine engine(env());
  std::atomic<int> answered{0};
  auto done = std::async(std::launch::async, [&] {
    engine.run(setup, cells, [&](std::size_t i) { answered += cells[i].status == "completed"; });
  });
  while (answered.load() < 10) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);
  const auto started = std::chrono::steady_clock::now();
  engine.stop();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  int stopped = 0;
  for (const auto& c : cells) {
    if (c.provider_id == "openai") {
      EXPECT_EQ(c.status, "stopped") << c.error;
      ++stopped;
    } else {
      EXPECT_EQ(c.status, "completed");
    }
  }
  EXPECT_EQ(stopped, 10);
  // A run started after stop() sends nothing.
  auto again = plan_cells(setup);
  engine.run(setup, again, [](std::size_t) {});
  for (const auto& c : again) EXPECT_EQ(c.status, "stopped");
}

}  // namespace
}  // namespace lumora::runs

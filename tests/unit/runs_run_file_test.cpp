#include "runs/run_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/ids.h"

namespace lumora::runs {
namespace {

Result<RunFile> parse(std::string_view text, const std::string& name = "run.yaml") {
  return parse_run_file(std::filesystem::path("/nowhere") / name, text);
}

TEST(RunsRunFile, ReadsTheIssueExampleInYamlAndJson) {
  const char* yaml = R"(
prompts:  [{id: short, text: "Summarise {{topic}} in one line."}]
models:   ["openai:gpt-4o-mini", "anthropic:claude-3-5-haiku-latest", "saved:My llama"]
tests:    [{vars: {topic: photosynthesis, expected: sun}}]
rules:    [{name: mentions, mode: contains, text: "{{expected}}"}]
parameters: {temperature: 0, max_tokens: 50, stop: ["\n"], top_p: 0.5, seed: "7"}
repeat: 2
)";
  const char* json_text = R"({
  "prompts": [{"id": "short", "text": "Summarise {{topic}} in one line."}],
  "models": ["openai:gpt-4o-mini", "anthropic:claude-3-5-haiku-latest", "saved:My llama"],
  "tests": [{"vars": {"topic": "photosynthesis", "expected": "sun"}}],
  "rules": [{"name": "mentions", "mode": "contains", "text": "{{expected}}"}],
  "parameters": {"temperature": 0, "max_tokens": 50, "stop": ["\n"], "top_p": 0.5, "seed": "7"},
  "repeat": 2
})";
  for (auto [text, name] : {std::pair{yaml, "run.yaml"}, std::pair{json_text, "run.json"}}) {
    auto f = parse(text, name);
    ASSERT_TRUE(f) << name << ": " << f.error();
    EXPECT_EQ(f->name, "run");
    ASSERT_EQ(f->prompts.size(), 1u);
    EXPECT_EQ(f->prompts[0].id, "short");
    EXPECT_EQ(f->prompts[0].label, "short");
    ASSERT_EQ(f->models.size(), 3u);
    EXPECT_EQ(f->models[2].text, "saved:My llama");
    ASSERT_EQ(f->tests.rows.size(), 1u);
    EXPECT_EQ(f->tests.rows[0].id, "r1");
    EXPECT_EQ(f->tests.columns, (std::vector<std::string>{"topic", "expected"}));
    EXPECT_EQ(*find_value(f->tests.rows[0].values, "expected"), "sun");
    ASSERT_EQ(f->rules.size(), 1u);
    EXPECT_EQ(f->rules[0]["type"], "contains");
    // Plain scalars take their types; quoted ones stay text, as in JSON.
    EXPECT_EQ(f->parameters, json::parse(R"({"temperature":0,"max_tokens":50,"stop":["\n"],"top_p":0.5,"seed":"7"})"))
        << name;
    EXPECT_EQ(f->repeat, 2);
  }
}

TEST(RunsRunFile, RefusalsNameTheLineAndTheField) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"prompts: [Hi]\n", "run.yaml:1:1: models: missing: a run file needs at least one model"},
      {"models: [openai:x]\n", "run.yaml:1:1: prompts: missing: a run file needs at least one prompt"},
      {"prompts: []\nmodels: [openai:x]\n", "run.yaml:1:10: prompts: expected a list of at least one prompt"},
      {"prompts: [{text: ' '}]\nmodels: [openai:x]\n", "run.yaml:1:11: prompts[0]: the prompt's text is empty"},
      {"prompts: [{id: a, text: x}, {id: a, text: y}]\nmodels: [openai:x]\n",
       "run.yaml:1:29: prompts[1]: id \"a\" is used twice"},
      {"prompts: [{txt: x}]\nmodels: [openai:x]\n",
       "run.yaml:1:12: prompts[0]: unknown member \"txt\" (a prompt has id, label and text)"},
      {"prompts: [Hi]\nmodels: [gpt-4o]\n",
       "run.yaml:2:10: models[0]: expected \"kind:model-id\" (e.g. \"openai:gpt-4o-mini\") or \"saved:Display name\", "
       "got \"gpt-4o\""},
      {"prompts: [Hi]\nmodels: [openai:x]\nrepeat: 0\n", "run.yaml:3:9: repeat: expected a whole number from 1 to 10"},
      {"prompts: [Hi]\nmodels: [openai:x]\nrepeat: two\n", "run.yaml:3:9: repeat: expected a whole number from 1 to 10"},
      {"prompts: [Hi]\nmodels: [openai:x]\nbatch: maybe\n", "run.yaml:3:8: batch: expected true or false"},
      {"prompts: [Hi]\nmodels: [openai:x]\nbudget: -1\n",
       "run.yaml:3:9: budget: Budget must be a number of 0 or more (USD)."},
      {"prompts: [Hi]\nmodels: [openai:x]\nparameters: [1]\n", "run.yaml:3:13: parameters: expected a mapping, got a list"},
      {"prompts: [Hi]\nmodels: [openai:x]\nparameters: {evaluators: []}\n",
       "run.yaml:3:13: parameters.evaluators: rules go in the run file's own \"rules\" list"},
      {"prompts: [Hi]\nmodels: [openai:x]\ntests: [{vars: [a]}]\n",
       "run.yaml:3:16: tests[0].vars: expected a mapping of names to values, got a list"},
      {"prompts: [Hi]\nmodels: [openai:x]\ntests: [{vars: {a: 1}, id: x}, {vars: {a: 2}, id: x}]\n",
       "run.yaml:3:32: tests[1].id: id \"x\" is used twice"},
      {"prompts: [Hi]\nmodels: [openai:x]\nrules: [{type: judge, rubric: good}]\n",
       "run.yaml:3:9: rules[0].judgeModel: a judged rule names the model that judges"},
      {"prompts: [Hi]\nmodels: [openai:x]\nrules: [{}, {}, {}, {}, {}, {}, {}]\n",
       "run.yaml:3:8: rules: You can define up to 6 evaluators."},
      {"prompts: [Hi]\nprompts: [Ho]\nmodels: [openai:x]\n", "run.yaml:2:1: prompts: appears twice"},
      {"- a\n- b\n", "run.yaml:1:1: a run file is a mapping with prompts and models"},
  };
  for (const auto& c : cases) {
    auto f = parse(c.text);
    ASSERT_FALSE(f) << c.text;
    EXPECT_EQ(f.error(), c.message) << c.text;
  }
}

TEST(RunsRunFile, SyntaxErrorsGiveTheirPlace) {
  auto f = parse("prompts: [Hi\nmodels: [openai:x]\n");
  ASSERT_FALSE(f);
  EXPECT_TRUE(f.error().starts_with("run.yaml:")) << f.error();
  auto j = parse("{\"prompts\": [\"Hi\"],\n \"models\": [\"openai:x\",]]}", "run.json");
  ASSERT_FALSE(j);
  EXPECT_TRUE(j.error().starts_with("run.json:2:")) << j.error();
}

TEST(RunsRunFile, ReadsATableFileBesideIt) {
  const auto dir = std::filesystem::temp_directory_path() / ("lumora-runfile-" + new_uuid());
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "cases.csv") << "topic,expected\nrain,water\nsnow,cold\n";
  std::ofstream(dir / "run.yaml") << "prompts: [\"{{topic}}\"]\nmodels: [openai:x]\ntests: cases.csv\n";
  auto f = load_run_file(dir / "run.yaml");
  ASSERT_TRUE(f) << f.error();
  ASSERT_EQ(f->tests.rows.size(), 2u);
  EXPECT_EQ(*find_value(f->tests.rows[1].values, "expected"), "cold");
  std::filesystem::remove_all(dir);
}

TEST(RunsRunFile, ModelNames) {
  struct Case {
    const char* text;
    const char* kind;
    const char* rest;
  } ok[] = {
      {"openai:gpt-4o-mini", "openai", "gpt-4o-mini"},
      {"gemini:gemini-1.5-flash", "google", "gemini-1.5-flash"},
      {"openrouter:meta-llama/llama-3:free", "openrouter", "meta-llama/llama-3:free"},
      {"saved:My llama", "saved", "My llama"},
      {"prov-1::gpt-4o", "key", "prov-1::gpt-4o"},
  };
  for (const auto& c : ok) {
    auto n = parse_model_name(c.text);
    ASSERT_TRUE(n) << c.text;
    EXPECT_EQ(n->kind, c.kind) << c.text;
    EXPECT_EQ(n->rest, c.rest) << c.text;
  }
  for (const char* bad : {"gpt-4o", ":x", "openai:", "::x"}) EXPECT_FALSE(parse_model_name(bad)) << bad;
}

}  // namespace
}  // namespace lumora::runs

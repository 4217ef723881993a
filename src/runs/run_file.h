#pragma once
// The headless runner's run file, in YAML or JSON (JSON is read as YAML, so
// both get the same checks and the same places in their messages):
//
//   name: release checks                      # optional
//   prompts: [{id: short, text: "Summarise {{topic}} in one line."}]
//   models: ["openai:gpt-4o-mini", "saved:My llama"]
//   tests: [{vars: {topic: photosynthesis}}]  # or a table file: cases.csv
//   rules: [{name: mentions, mode: contains, text: "{{expected}}"}]
//   parameters: {temperature: 0}
//   repeat: 1
//   budget: 0.50                            # optional, USD
//
// Keys never come from the file. Every refusal is one message naming the
// file, the line and the field: "run.yaml:4:3: models[1]: …".

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "base/result.h"
#include "runs/values.h"

namespace lumora::runs {

struct RunPrompt {
  std::string id;
  std::string label;
  std::string text;
};

// A model as the file names it: "kind:model-id", "saved:Display name" or a
// model key "providerId::modelId". Resolved against the data directory later,
// so the place is kept for that message.
struct ModelName {
  std::string text;
  std::string place;  // "run.yaml:5:5: models[0]"
};

struct RunFile {
  std::string name;  // the file's stem when it has none
  std::vector<RunPrompt> prompts;
  std::vector<ModelName> models;
  CaseTable tests;  // no rows: the prompts run once with no values
  std::vector<json> rules;
  json parameters = json::object();  // without the rules
  int repeat = 1;
  bool batch = false;
  // USD; the run stops once its answers have cost this much, as the
  // studio's budget does.
  std::optional<double> budget;
};

inline constexpr int kMaxRepeat = 10;

// Reads and checks the whole file; a table file in `tests` is read from the
// run file's folder.
Result<RunFile> load_run_file(const std::filesystem::path& path);

// Same, from text already read; `path` names it in messages and anchors a
// table file.
Result<RunFile> parse_run_file(const std::filesystem::path& path, std::string_view text);

// A text that names a model: "kind:model-id" (kind, model) or
// "saved:Display name" (kind "saved") or "providerId::modelId" (kind "key").
// Fails with what is wrong with it.
struct ParsedModelName {
  std::string kind;
  std::string rest;
};
Result<ParsedModelName> parse_model_name(std::string_view text);

}  // namespace lumora::runs

#pragma once
// One cell of a run: a prompt variant on one model, with one test-case row
// and sample when the run has them, and what came back.

#include <cstdint>
#include <optional>
#include <string>

#include "runs/eval_outcome.h"
#include "runs/values.h"

namespace lumora::runs {

struct CellUsage {
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
};

struct CellResult {
  // What was asked.
  std::string variant_id;
  std::string variant_label;
  std::string prompt_template;
  std::string prompt_compiled;
  std::string provider_id;
  std::string model_id;
  std::string model_key;    // "providerId::modelId", as the page keys models
  std::string model_label;  // what the user calls the model
  std::optional<std::string> row_id;
  std::optional<std::size_t> row_index;  // among the rows run, from 0
  Values row_values;                     // empty without a row
  std::optional<int> sample;             // from 0; absent when the run has no repeats

  // What came back. `status` is "completed", "failed", or "stopped" for a
  // cell the run ended before it answered.
  std::string status;
  std::string output_text;
  std::string error;
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::uint64_t> first_token_ms;
  std::optional<CellUsage> usage;
  std::optional<double> cost_usd;
  std::optional<EvalOutcome> eval;
  // The judges' calls for this cell's rules.
  std::optional<CellUsage> judge_usage;
  std::optional<double> judge_cost_usd;
  int attempts = 0;
};

}  // namespace lumora::runs

#pragma once
// The run engine: a run's cells (row × prompt × model × sample) sent through
// the call scheduler, each answer checked by the run's rules (judged rules
// asked of their judge model through the same lanes) and handed back as soon
// as it is final, so the caller can record it at once.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/build_settings.h"
#include "calls/chat_call.h"
#include "runs/cell_result.h"
#include "runs/run_file.h"

namespace lumora::runs {

// USD per million tokens.
struct Prices {
  double input = 0;
  double output = 0;
};

// A model the run can call: the account it goes through and what to call
// it in results.
struct RunModel {
  std::string provider_id;  // a provider row's id, or the kind for a key from the environment
  std::string model_id;
  std::string model_key;  // "providerId::modelId"
  std::string label;
  calls::ChatTarget target;
  std::string base_url;
  std::optional<Prices> prices;
};

struct RunSetup {
  std::vector<RunPrompt> prompts;
  std::vector<RunModel> models;
  // The rows run, in order; none: the prompts run once with `values`.
  std::vector<CaseRow> rows;
  // Values every cell starts from; a row's non-empty cell overrides one.
  Values values;
  std::vector<json> rules;
  json parameters = json::object();
  int repeat = 1;
  // The models that judge, by the rule's `judgeModel` text.
  std::map<std::string, RunModel> judges;
};

// Every cell in order row, prompt, model, sample, with what it asks and
// status "" (not answered yet).
std::vector<CellResult> plan_cells(const RunSetup& setup);

// The cost of a call at `prices`; unknown without either.
std::optional<double> call_cost(const std::optional<CellUsage>& usage, const std::optional<Prices>& prices);

class RunEngine {
 public:
  struct Env {
    calls::Scheduler& scheduler;
    const http::Client& client;
    const BuildSettings& settings;
    calls::Executor executor;
  };
  explicit RunEngine(Env env) : env_(std::move(env)) {}
  RunEngine(const RunEngine&) = delete;
  RunEngine& operator=(const RunEngine&) = delete;

  // Runs the cells whose status is "" and returns once every one has ended.
  // `on_done(i)` runs once per cell as it becomes final, one at a time (never
  // two at once), on a worker thread; the cell is not touched after that.
  // `on_wait`, when set, learns each retry's wait.
  void run(const RunSetup& setup, std::vector<CellResult>& cells, std::function<void(std::size_t)> on_done,
           std::function<void(std::size_t, const calls::WaitNotice&)> on_wait = nullptr);

  // Ends the run: calls in flight stop, queued and waiting ones end at once,
  // and their cells end with status "stopped". Safe from any thread, also
  // before or after run().
  void stop();
  bool stopped() const;

  // What the cells of one run() share with their callbacks.
  struct Shared;

 private:
  Env env_;
  mutable std::mutex mu_;
  // State below is protected by mu_.
  std::shared_ptr<Shared> current_;
  bool stop_requested_ = false;
};

}  // namespace lumora::runs

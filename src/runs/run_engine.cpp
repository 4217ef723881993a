#include "runs/run_engine.h"

#include <atomic>
#include <condition_variable>

#include "runs/evaluators.h"
#include "runs/judge.h"
#include "runs/members.h"
#include "runs/placeholders.h"

namespace lumora::runs {

namespace {

std::optional<CellUsage> usage_of(const json& reply) {
  auto it = reply.find("usage");
  if (it == reply.end() || !it->is_object()) return std::nullopt;
  auto in = count_member(*it, "inputTokens");
  auto out = count_member(*it, "outputTokens");
  if (!in || !out) return std::nullopt;
  return CellUsage{*in, *out};
}

Values merged(const Values& form, const CaseRow& row) {
  Values out = form;
  for (const auto& [k, v] : row.values) {
    if (!v.empty()) set_value(out, k, v);
  }
  return out;
}

}  // namespace

std::vector<CellResult> plan_cells(const RunSetup& setup) {
  std::vector<CellResult> out;
  const int repeat = std::max(1, setup.repeat);
  const std::size_t passes = setup.rows.empty() ? 1 : setup.rows.size();
  out.reserve(passes * setup.prompts.size() * setup.models.size() * repeat);
  for (std::size_t r = 0; r < passes; ++r) {
    const CaseRow* row = setup.rows.empty() ? nullptr : &setup.rows[r];
    const Values values = row ? merged(setup.values, *row) : setup.values;
    for (const auto& prompt : setup.prompts) {
      const std::string compiled = compile_prompt(prompt.text, values);
      for (const auto& model : setup.models) {
        for (int sample = 0; sample < repeat; ++sample) {
          CellResult c;
          c.variant_id = prompt.id;
          c.variant_label = prompt.label;
          c.prompt_template = prompt.text;
          c.prompt_compiled = compiled;
          c.provider_id = model.provider_id;
          c.model_id = model.model_id;
          c.model_key = model.model_key;
          c.model_label = model.label;
          if (row) {
            c.row_id = row->id;
            c.row_index = r;
            c.row_values = values;
          }
          if (repeat > 1) c.sample = sample;
          out.push_back(std::move(c));
        }
      }
    }
  }
  return out;
}

std::optional<double> call_cost(const std::optional<CellUsage>& usage, const std::optional<Prices>& prices) {
  if (!usage || !prices) return std::nullopt;
  return usage->input_tokens * prices->input / 1e6 + usage->output_tokens * prices->output / 1e6;
}

struct RunEngine::Shared {
  std::mutex mu;
  std::condition_variable ended;
  // State below is protected by mu.
  std::size_t outstanding = 0;
  bool stopping = false;
  std::vector<std::shared_ptr<http::Cancellation>> tokens;

  // Serialises the caller's on_done.
  std::mutex report_mu;

  std::shared_ptr<http::Cancellation> token() {
    auto t = std::make_shared<http::Cancellation>();
    std::lock_guard lock(mu);
    if (stopping) t->cancel();
    tokens.push_back(t);
    return t;
  }
  bool is_stopping() {
    std::lock_guard lock(mu);
    return stopping;
  }
};

namespace {

// One cell's calls: the answer, then its judges.
struct CellRun {
  const RunSetup& setup;
  std::vector<CellResult>& cells;
  std::size_t index;
  std::shared_ptr<RunEngine::Shared> shared;
  RunEngine::Env& env;
  std::function<void(std::size_t)>& on_done;
  std::function<void(std::size_t, const calls::WaitNotice&)>& on_wait;

  CellResult& cell() { return cells[index]; }
  const Values& values() { return cell().row_id ? cell().row_values : setup.values; }

  void finish() {
    {
      std::lock_guard lock(shared->report_mu);
      on_done(index);
    }
    std::lock_guard lock(shared->mu);
    if (--shared->outstanding == 0) shared->ended.notify_all();
  }

  void send(const RunModel& model, json messages, std::function<void(Result<json>)> done, bool report_waits) {
    provider_http::ChatInput chat;
    chat.model_id = model.model_id;
    chat.messages = std::move(messages);
    chat.parameters = setup.parameters;
    chat.base_url = model.base_url;
    chat.cancel = shared->token();
    calls::ChatCallbacks callbacks;
    if (report_waits && on_wait) {
      callbacks.on_wait = [this](const calls::WaitNotice& w) { on_wait(index, w); };
    }
    callbacks.done = std::move(done);
    calls::submit_chat(env.scheduler, env.client, env.settings, model.target, std::move(chat), std::move(callbacks),
                       env.executor);
  }

  void start(const RunModel& model) {
    json messages = json::array({json{{"role", "user"}, {"content", cell().prompt_compiled}}});
    send(model, std::move(messages), [this](Result<json> reply) { answered(std::move(reply)); }, true);
  }

  void answered(Result<json> reply) {
    CellResult& c = cell();
    if (!reply) {
      const bool stopped = reply.error() == http::kStopped && shared->is_stopping();
      c.status = stopped ? "stopped" : "failed";
      c.error = reply.error();
      return finish();
    }
    const json& r = *reply;
    c.status = "completed";
    c.output_text = r.value("text", std::string());
    c.latency_ms = count_member(r, "latency_ms");
    c.first_token_ms = count_member(r, "firstTokenMs");
    c.attempts = static_cast<int>(count_member(r, "attempts").value_or(1));
    c.usage = usage_of(r);
    c.cost_usd = call_cost(c.usage, model_prices());
    c.eval = evaluate(c.output_text, setup.rules, values());
    if (!c.eval) return finish();
    auto asks = judge_requests(*c.eval, setup.rules, values());
    if (asks.empty()) return finish();
    auto left = std::make_shared<std::atomic<std::size_t>>(asks.size());
    auto verdicts = std::make_shared<std::mutex>();
    for (auto& ask : asks) {
      auto judge = setup.judges.find(ask.judge_model);
      if (judge == setup.judges.end()) {
        judged(ask.index, Result<json>(fail("no such model: " + ask.judge_model)), nullptr, left, verdicts);
        continue;
      }
      const RunModel* model = &judge->second;
      send(*model, judge_messages(ask.rubric, c.output_text),
           [this, index = ask.index, model, left, verdicts](Result<json> answer) {
             judged(index, std::move(answer), model, left, verdicts);
           },
           false);
    }
  }

  void judged(std::size_t rule, Result<json> answer, const RunModel* model,
              const std::shared_ptr<std::atomic<std::size_t>>& left, const std::shared_ptr<std::mutex>& verdicts) {
    {
      std::lock_guard lock(*verdicts);
      CellResult& c = cell();
      const bool stopped = !answer && answer.error() == http::kStopped && shared->is_stopping();
      auto verdict = judge_call_verdict(answer, stopped);
      apply_judge_verdict(*c.eval, rule, verdict.passed, std::move(verdict.message));
      if (answer) {
        if (auto usage = usage_of(*answer)) {
          CellUsage sum = c.judge_usage.value_or(CellUsage{});
          sum.input_tokens += usage->input_tokens;
          sum.output_tokens += usage->output_tokens;
          c.judge_usage = sum;
          if (auto cost = call_cost(usage, model ? model->prices : std::nullopt)) {
            c.judge_cost_usd = c.judge_cost_usd.value_or(0) + *cost;
          }
        }
      }
    }
    if (left->fetch_sub(1) == 1) finish();
  }

  std::optional<Prices> model_prices() {
    for (const auto& m : setup.models) {
      if (m.model_key == cell().model_key) return m.prices;
    }
    return std::nullopt;
  }
};

}  // namespace

void RunEngine::run(const RunSetup& setup, std::vector<CellResult>& cells, std::function<void(std::size_t)> on_done,
                    std::function<void(std::size_t, const calls::WaitNotice&)> on_wait) {
  auto shared = std::make_shared<Shared>();
  {
    std::lock_guard lock(mu_);
    current_ = shared;
    shared->stopping = stop_requested_;
  }
  std::map<std::string, const RunModel*> by_key;
  for (const auto& m : setup.models) by_key.emplace(m.model_key, &m);

  std::vector<std::size_t> todo;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].status.empty()) todo.push_back(i);
  }
  {
    std::lock_guard lock(shared->mu);
    shared->outstanding = todo.size();
  }
  // Each cell's run lives until the engine returns: its callbacks point at it.
  std::vector<std::unique_ptr<CellRun>> runs;
  runs.reserve(todo.size());
  for (std::size_t i : todo) {
    runs.push_back(std::make_unique<CellRun>(CellRun{setup, cells, i, shared, env_, on_done, on_wait}));
    auto model = by_key.find(cells[i].model_key);
    if (model == by_key.end()) {
      cells[i].status = "failed";
      cells[i].error = "no such model: " + cells[i].model_key;
      runs.back()->finish();
      continue;
    }
    runs.back()->start(*model->second);
  }
  std::unique_lock lock(shared->mu);
  shared->ended.wait(lock, [&] { return shared->outstanding == 0; });
}

void RunEngine::stop() {
  std::shared_ptr<Shared> shared;
  {
    std::lock_guard lock(mu_);
    stop_requested_ = true;
    shared = current_;
  }
  if (!shared) return;
  {
    std::lock_guard lock(shared->mu);
    shared->stopping = true;
    for (auto& t : shared->tokens) t->cancel();
  }
  env_.scheduler.stop_cancelled();
}

bool RunEngine::stopped() const {
  std::lock_guard lock(mu_);
  return stop_requested_;
}

}  // namespace lumora::runs

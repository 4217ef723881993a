#include <atomic>

#include "calls/chat_call.h"
#include "runs/batch_impl.h"
#include "runs/judge.h"

namespace lumora::runs {

namespace {

struct JudgeModel {
  std::string provider_id;
  std::string model_id;
};

// "providerId::modelId", as the page keys models.
std::optional<JudgeModel> judge_model_of(const std::string& key) {
  auto at = key.find("::");
  if (at == std::string::npos || at == 0 || at + 2 >= key.size()) return std::nullopt;
  return JudgeModel{key.substr(0, at), key.substr(at + 2)};
}

}  // namespace

void BatchService::Impl::grade(const std::string& run_id, const json& parameters, std::shared_ptr<Graded> g,
                               std::function<void()> done) {
  if (g->result.status != "completed") return done();
  const auto rules = rules_of(parameters);
  const std::string text = g->result.output_text.value_or("");
  auto outcome = evaluate(text, rules, g->values);
  if (!outcome) return done();
  auto asks = judge_requests(*outcome, rules, g->values);
  g->outcome = std::move(*outcome);
  if (asks.empty()) {
    g->result.eval = to_json(*g->outcome);
    return done();
  }
  auto left = std::make_shared<std::atomic<std::size_t>>(asks.size());
  auto one_done = [g, left, done = std::move(done)] {
    if (left->fetch_sub(1) != 1) return;
    g->result.eval = to_json(*g->outcome);
    done();
  };
  auto verdict = [g](std::size_t index, bool passed, std::string message) {
    std::lock_guard lock(g->mu);
    apply_judge_verdict(*g->outcome, index, passed, std::move(message));
  };
  auto self = shared_from_this();
  for (const auto& ask : asks) {
    auto model = judge_model_of(ask.judge_model);
    if (!model) {
      verdict(ask.index, false, ask.judge_model.empty() ? kNoJudgeModel : "Judge failed: no such model: " + ask.judge_model);
      one_done();
      continue;
    }
    Result<db::ProviderAccess> access = fail("");
    if (auto guard = env.db.lock(); guard) {
      access = db::read_provider_access(*guard, env.data_dir, model->provider_id);
    } else {
      access = std::move(guard).take_error();
    }
    if (!access) {
      verdict(ask.index, false, "Judge failed: " + access.error());
      one_done();
      continue;
    }
    auto token = call_started(run_id);
    provider_http::ChatInput chat;
    chat.model_id = model->model_id;
    chat.messages = judge_messages(ask.rubric, text);
    chat.parameters = parameters;
    chat.base_url = access->base_url;
    chat.cancel = token;
    calls::ChatTarget target{model->provider_id, access->kind, access->key, access->max_parallel_requests,
                             access->max_attempts};
    calls::ChatCallbacks callbacks;
    callbacks.done = [self, run_id, token, index = ask.index, verdict, one_done](Result<json> answer) {
      auto v = judge_call_verdict(answer, !answer && answer.error() == http::kStopped);
      verdict(index, v.passed, std::move(v.message));
      one_done();
      self->call_ended(run_id, token);
    };
    calls::submit_chat(env.scheduler, env.client, env.settings, std::move(target), std::move(chat),
                       std::move(callbacks), env.executor);
  }
}

}  // namespace lumora::runs

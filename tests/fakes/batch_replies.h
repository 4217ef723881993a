#pragma once
// The providers' batch services, kept in memory: OpenAI-style files and
// /batches (OpenAI, Groq), Mistral's /batch/jobs, OpenRouter's inline
// /batches with its paged /results, xAI's /batches with requests added and
// results paged, Anthropic's /messages/batches and
// Gemini's :batchGenerateContent, under any path prefix. Each item is answered as its live chat would be (provider_replies.h).
//
// A batch is in progress for its first `pollsToEnd` status polls and ended
// at the next; a cancel makes it cancelling, the next poll cancelled, with
// the items not yet answered cancelled. Results come in each provider's
// documented form (result files, results_url, inline responses, result pages).
//
// Controls: POST /__control/batch {"pollsToEnd": N (default 1), "failEvery":
// K (every K-th item fails with a provider error), "expireAfter": M (items
// after the M-th expire and the batch ends expired), "refuseSubmit": bool},
// for batches created afterwards; GET /__control/batch answers {"submits":
// {path prefix: batches created}, "batches": [{id, family, prefix, model,
// state, total, answered, polls}], "cancels": n, "files": n}.

#include <memory>
#include <optional>
#include <string>

#include "fake_server.h"
#include "provider_replies.h"

namespace lumora::fakes {

struct BatchMode {
  int polls_to_end = 1;
  int fail_every = 0;     // 0: none fails
  int expire_after = -1;  // -1: none expires
  bool refuse_submit = false;
  static BatchMode from_json(const json& j);
};

// Safe to use from any thread; locks its own state.
class FakeBatches {
 public:
  FakeBatches();
  ~FakeBatches();

  // The answer to a batch route, or nothing when `r` is not one.
  std::optional<DefaultReply> answer(const RecordedRequest& r, const std::string& origin);
  // GET and POST /__control/batch.
  DefaultReply control(const RecordedRequest& r);
  void set_mode(const json& settings);
  json report() const;
  void reset();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace lumora::fakes

#pragma once
// The providers' batch services: many chat requests submitted as one job,
// answered within the provider's window at a discount. One family of
// functions per documented API: the OpenAI-style file + batch API (OpenAI,
// Groq; Mistral's /v1/batch/jobs), OpenRouter's inline /batches, xAI's
// batches that requests are added to, Anthropic's message batches and
// Gemini's batchGenerateContent. Kinds without a service run their calls live.
//
// Every function is safe to call from any thread, holds no lock and sends
// its requests through `client`; keys never appear in a message.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/build_settings.h"
#include "base/json_text.h"
#include "base/result.h"
#include "http/http_client.h"
#include "provider_http/chat.h"

namespace lumora::provider_http {

// The provider account a batch goes through.
struct BatchTarget {
  std::string kind;
  std::string key;
  std::string base_url;  // for a kind whose user names it; otherwise empty
};

// One request of a batch: the same conversation and parameters as a live
// chat (studio members such as `evaluators` are left out as there).
struct BatchItem {
  std::string custom_id;  // unique within its batch; [A-Za-z0-9_-], at most 64
  std::string model_id;
  json messages;
  json parameters;
};

enum class BatchState {
  Queued,      // accepted, validating or waiting
  Running,     // in progress or finalising
  Ended,       // results can be read (some items may have failed or expired)
  Failed,      // the whole batch was refused; `message` says why
  Expired,     // the window passed; items not answered are expired
  Cancelling,  // a cancel was asked and is being carried out
  Cancelled,   // cancelled; answered items can still be read
};

// "queued", "running", "ended", "failed", "expired", "cancelling", "cancelled".
std::string_view batch_state_name(BatchState state);
std::optional<BatchState> batch_state_of(std::string_view name);
// Ended, Failed, Expired and Cancelled: nothing more will change.
bool batch_state_final(BatchState state);

struct BatchStatus {
  BatchState state = BatchState::Queued;
  std::uint64_t total = 0;
  std::uint64_t succeeded = 0;
  std::uint64_t failed = 0;  // errored, expired or cancelled items
  std::string message;       // the provider's words for a failed batch
  // Where the results are read from (output and error file ids, a results
  // address, …); kept by the caller and handed back to batch_results.
  json result_ref;
};

struct BatchItemResult {
  std::string custom_id;
  bool ok = false;
  std::string text;                 // ok
  std::optional<TokenUsage> usage;  // ok, when reported
  std::string error;                // !ok: the provider's message ("Request expired", …)
};

// True for kinds with a batch service here.
bool has_batch_service(std::string_view kind);

// True for kinds whose batches each hold the requests of one model
// (Gemini, Mistral, OpenRouter); the caller groups the items by model.
bool batch_per_model(std::string_view kind);

// The most items and bytes (of the submitted body or file) one batch of
// `kind` may hold, as the provider documents them; the caller splits above.
std::size_t batch_max_items(std::string_view kind);
std::size_t batch_max_bytes(std::string_view kind);

// The price factor of a batched call (0.5: half the live price).
double batch_price_factor(std::string_view kind);

// Submits one batch of items that all go to `target`; returns the provider's
// id of the batch. For a kind that is batch_per_model the caller groups the
// items by model (items of two models are refused).
// Ids, the item count and the size are checked against the provider's rules
// before anything is sent.
Result<std::string> batch_submit(const http::Client& client, const BuildSettings& settings,
                                 const BatchTarget& target, const std::vector<BatchItem>& items);

Result<BatchStatus> batch_status(const http::Client& client, const BuildSettings& settings,
                                 const BatchTarget& target, const std::string& remote_id);

// Reads the results of a batch whose status has results (Ended, Expired,
// Cancelled), calling `each` once per item the provider reports, as the
// result file is read, so a large file is never held whole. A failure part
// way through comes after the items read before it. Gemini's answers come
// inside the batch itself (inline batches hold at most 20 MB of requests)
// and are read whole; an answer there without its key is named "#<n>", its
// position in the submitted order. Gemini reports no expired or cancelled
// items, only the answers it has, and neither does xAI; OpenRouter reports
// no rows at all for a cancelled batch.
Status batch_results(const http::Client& client, const BuildSettings& settings, const BatchTarget& target,
                     const std::string& remote_id, const BatchStatus& status,
                     const std::function<void(BatchItemResult)>& each);

// Asks the provider to cancel the batch.
Status batch_cancel(const http::Client& client, const BuildSettings& settings, const BatchTarget& target,
                    const std::string& remote_id);

}  // namespace lumora::provider_http

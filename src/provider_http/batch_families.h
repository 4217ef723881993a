#pragma once
// The batch services, one family of functions per documented API; batch_api.cpp
// picks the family by kind. Internal to the batch_*.cpp files.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "provider_http/batch_api.h"
#include "provider_http/provider_kind.h"
#include "provider_http/provider_request.h"

namespace lumora::provider_http::batch_family {

using Each = std::function<void(BatchItemResult)>;

// One call's account: its kind's row, base address (no trailing "/") and
// the headers that carry its key.
struct Call {
  const http::Client& client;
  const BuildSettings& settings;
  const ProviderKind& kind;
  std::string base;
  Headers auth;
};

// OpenAI and Groq: a JSONL file, then /batches.
Result<std::string> openai_submit(const Call& call, const std::vector<BatchItem>& items);
Result<BatchStatus> openai_status(const Call& call, const std::string& id);
Status openai_cancel(const Call& call, const std::string& id);

// Mistral: a JSONL file, then /batch/jobs (one model per job).
Result<std::string> mistral_submit(const Call& call, const std::vector<BatchItem>& items);
Result<BatchStatus> mistral_status(const Call& call, const std::string& id);
Status mistral_cancel(const Call& call, const std::string& id);

// Shared by the file-based families: uploads the JSONL that `write_lines`
// appends (purpose "batch") and returns the file's id; reads the output and
// error files named in `status.result_ref` ("output_file", "error_file").
Result<std::string> upload_batch_file(const Call& call, std::size_t items,
                                      const std::function<void(std::string&)>& write_lines);
Status read_result_files(const Call& call, const BatchStatus& status, const Each& each);
// The body of one chat request as the live adapter would send it.
json chat_body(const Call& call, const BatchItem& item);
// One result {"custom_id", "response": {"status_code", "body"}, "error"} as
// OpenAI's result files and OpenRouter's result pages hold it; `request` only
// names the credentials kept out of an excerpt.
BatchItemResult openai_result_line(const json& line, const http::Request& request);
// OpenAI's batch status words (OpenRouter uses the same ones).
std::optional<BatchState> openai_state(std::string_view status);
// Posts a JSON body that creates a batch and returns the id its reply names.
Result<std::string> post_new_batch(const Call& call, std::string url, std::string body);

// OpenRouter: requests inline through /batches (one model per batch),
// results read page by page.
Result<std::string> openrouter_submit(const Call& call, const std::vector<BatchItem>& items);
Result<BatchStatus> openrouter_status(const Call& call, const std::string& id);
Status openrouter_results(const Call& call, const std::string& id, const Each& each);
Status openrouter_cancel(const Call& call, const std::string& id);

// xAI: a named batch, its requests added afterwards, results page by page.
Result<std::string> xai_submit(const Call& call, const std::vector<BatchItem>& items);
Result<BatchStatus> xai_status(const Call& call, const std::string& id);
Status xai_results(const Call& call, const std::string& id, const Each& each);
Status xai_cancel(const Call& call, const std::string& id);

// Anthropic: /messages/batches.
Result<std::string> anthropic_submit(const Call& call, const std::vector<BatchItem>& items);
Result<BatchStatus> anthropic_status(const Call& call, const std::string& id);
Status anthropic_results(const Call& call, const BatchStatus& status, const Each& each);
Status anthropic_cancel(const Call& call, const std::string& id);

// Gemini: inline requests through :batchGenerateContent (one model per batch).
Result<std::string> gemini_submit(const Call& call, const std::vector<BatchItem>& items);
Result<BatchStatus> gemini_status(const Call& call, const std::string& id);
Status gemini_results(const Call& call, const std::string& id, const Each& each);
Status gemini_cancel(const Call& call, const std::string& id);

}  // namespace lumora::provider_http::batch_family

#pragma once
// Chat adapters: one provider-neutral conversation in, one reply text out.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/build_settings.h"
#include "base/json_text.h"
#include "base/result.h"
#include "http/http_client.h"
#include "provider_http/provider_kind.h"

namespace lumora::provider_http {

// Tokens the provider reports for one call.
struct TokenUsage {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
};

struct ChatCompletionResult {
  std::string text;
  std::uint64_t latency_ms = 0;
  std::optional<std::string> fal_raw_json;  // fal.ai runs only
  std::optional<TokenUsage> usage;          // absent when the reply has none
  int attempts = 1;                         // requests sent for this answer
  // Streamed replies: from sending the request to the first text; absent
  // when no text came.
  std::optional<std::uint64_t> first_token_ms = std::nullopt;
};

// Takes the texts over, so a large fal.ai reply is not copied again.
json to_json(ChatCompletionResult&& result);
json to_json(const ChatCompletionResult& result);

inline constexpr const char* kChatKeyRequired = "API key is required. Add a key in Providers and save.";

struct ChatInput {
  std::string model_id;
  json messages;  // an array
  json parameters;
  // The provider's own base address, for a kind whose user names it.
  std::string base_url = {};
  std::shared_ptr<http::Cancellation> cancel = nullptr;  // ends the request with "Stopped"
  // When set, learns the status, headers and send state of the request
  // that decided the result (a retry decision needs them).
  http::Outcome* outcome = nullptr;
  // Ask the provider to stream its reply (fal.ai runs never stream). The
  // result is the same; `on_text`, when set, is told each piece of new text
  // as it arrives, on the thread that sends the request.
  bool stream = false;
  std::function<void(std::string_view)> on_text = nullptr;
};

// Recognises `kind`, requires a non-empty key (or, for a kind with a base of
// the user's, that base) and sends one request through the family's adapter.
// Safe to call from any thread; holds no lock.
Result<ChatCompletionResult> chat_for_kind(const http::Client& client, const BuildSettings& settings,
                                           std::string_view kind, const ChatInput& input,
                                           const std::optional<std::string>& key);

// The request an adapter sends, apart from its transport.
struct ChatRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  json body;
};

ChatRequest openai_compatible_request(const BuildSettings& s, const ProviderKind& kind, const ChatInput& in,
                                      const std::string& key);
ChatRequest anthropic_request(const BuildSettings& s, const ChatInput& in, const std::string& key);
ChatRequest google_request(const BuildSettings& s, const ChatInput& in, const std::string& key);
ChatRequest cohere_request(const BuildSettings& s, const ChatInput& in, const std::string& key);

// Sends a streamed request (see chat_stream.cpp) and reads the family's
// server-sent events into one result. Latency runs to the last byte.
Result<ChatCompletionResult> stream_chat(const http::Client& client, const ChatRequest& request,
                                         const ChatInput& input, Family family);

std::string extract_openai_choice_text(const json& reply);
std::string extract_anthropic_text(const json& reply);
std::string extract_google_text(const json& reply);
std::string extract_cohere_text(const json& reply);

// The documented usage members of each family. Both counts must be present
// non-negative integers; anything else counts as no usage.
std::optional<TokenUsage> extract_openai_usage(const json& reply);
std::optional<TokenUsage> extract_anthropic_usage(const json& reply);
std::optional<TokenUsage> extract_google_usage(const json& reply);
// Cohere chat v2: usage.tokens, else usage.billed_units.
std::optional<TokenUsage> extract_cohere_usage(const json& reply);

// Copies every member of an object `parameters` whose name is not in `skip`
// into `body`, replacing what is there. Other parameter types change nothing.
void merge_json_params(json& body, const json& parameters, std::initializer_list<std::string_view> skip);

struct AnthropicMessages {
  std::optional<std::string> system;
  json messages;  // array of {role, content}
};
AnthropicMessages anthropic_split_messages(const json& messages);

// The token limit sent to Anthropic: max_tokens, else maxTokens, else 4096.
std::uint64_t anthropic_max_tokens(const json& parameters);

// Milliseconds, rounded down.
std::uint64_t whole_millis(std::chrono::milliseconds latency);

}  // namespace lumora::provider_http

#pragma once
// fal.ai media runs: the conversation becomes one prompt, the parameters the
// endpoint's input object, and the JSON reply readable lines.

#include <string>
#include <vector>

#include "base/build_settings.h"
#include "base/json_text.h"
#include "base/result.h"
#include "provider_http/chat.h"
#include "http/http_client.h"

namespace lumora::provider_http {

// Runs endpoint `input.model_id` synchronously. Refuses an empty prompt
// before sending anything, and a run base whose scheme is not http/https.
Result<ChatCompletionResult> chat_fal(const http::Client& client, const BuildSettings& settings,
                                      const ChatInput& input, const std::string& key);

// The body and address chat_fal sends, without sending it.
struct FalRequest {
  std::string url;
  json body;
};
Result<FalRequest> fal_request(const BuildSettings& settings, const ChatInput& input);

std::string messages_to_fal_prompt(const json& messages);
void remap_fal_media_fields_for_model(json& body, std::string_view model_id);
std::string format_fal_output(const json& reply);
void collect_fal_lines(const json& value, std::vector<std::string>& lines, int depth);

}  // namespace lumora::provider_http

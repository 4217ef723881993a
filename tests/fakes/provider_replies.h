#pragma once
// The default answers of the fake providers: documented reply shapes whose
// texts echo the model id and the last user message ("echo from MODEL: TEXT").

#include <optional>
#include <string>

#include "fake_server.h"

namespace lumora::fakes {

struct DefaultReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

// `origin` is "http://127.0.0.1:PORT", used for media addresses.
DefaultReply default_reply(const RecordedRequest& request, const std::string& origin);

// With the strict mode on, a chat body (OpenAI-compatible or Cohere) with a
// member the provider does not document is answered 400, as OpenAI, Mistral,
// Groq and Cohere do. OpenRouter's dialect (a path ending in
// "/api/v1/chat/completions") takes "reasoning" instead of "reasoning_effort".
std::optional<DefaultReply> refuse_unknown_members(const RecordedRequest& request);

std::string echo_text(const std::string& model, const std::string& last_user_text);

// The text the default reply to a chat request of any family carries.
std::string chat_reply_text(const RecordedRequest& request);

}  // namespace lumora::fakes

// Streamed chat replies: each family's server-sent events read into the same
// result a whole reply gives (text, usage), with the text handed on as it
// arrives. A reply that breaks off fails with the text of that failure; what
// arrived before has already been handed on.

#include <chrono>

#include "base/text.h"
#include "http/redaction.h"
#include "http/sse.h"
#include "provider_http/chat.h"
#include "provider_http/provider_request.h"
#include "provider_http/reply_excerpt.h"
#include "provider_http/reply_members.h"

namespace lumora::provider_http {
namespace {

using Clock = std::chrono::steady_clock;

struct StreamState {
  const std::vector<std::string>* credentials = nullptr;
  std::optional<TokenUsage> usage;
  int text_blocks = 0;  // Anthropic: text blocks begun so far
};

// The provider reported a failure inside a reply that began well: worded as
// a failed reply, with the event's data as its body.
Error reported(const StreamState& state, const std::string& data) {
  return fail(std::string("chat failed (") + http::status_text(200) + "): " +
              reply_excerpt(data, state.credentials ? *state.credentials : std::vector<std::string>{}));
}

Result<json> decode(const std::string& data) {
  auto parsed = json_text::parse(data);
  if (!parsed) return fail("error decoding response body: " + parsed.error());
  return parsed;
}

// Each returns the text an event adds (often none), or the failure it reports.
using Decoder = Result<std::string> (*)(const http::SseEvent&, StreamState&);

Result<std::string> openai_event(const http::SseEvent& e, StreamState& state) {
  if (e.data == "[DONE]") return std::string();
  LU_ASSIGN_OR_RETURN(json chunk, decode(e.data));
  if (const json* error = member(chunk, "error"); error && !error->is_null()) return reported(state, e.data);
  if (auto usage = extract_openai_usage(chunk)) state.usage = usage;
  const json* choices = member(chunk, "choices");
  if (!choices || !choices->is_array() || choices->empty()) return std::string();
  const json& first = (*choices)[0];
  const json* content = path(first, {"delta", "content"});
  if (content && content->is_string()) return content->get<std::string>();
  if (content && content->is_array()) {
    std::string text;
    for (const json& part : *content) {
      if (const json* t = member(part, "text"); t && t->is_string()) text += t->get_ref<const std::string&>();
    }
    return text;
  }
  return string_at(first, {"text"});
}

// message_start carries the input tokens, message_delta the output so far;
// text blocks are joined with a line feed, as in a whole reply.
Result<std::string> anthropic_event(const http::SseEvent& e, StreamState& state) {
  LU_ASSIGN_OR_RETURN(json event, decode(e.data));
  std::string type = string_at(event, {"type"});
  if (type.empty()) type = e.name;
  if (type == "error") return reported(state, e.data);
  if (type == "message_start") {
    const json* message = member(event, "message");
    if (auto usage = message ? extract_anthropic_usage(*message) : std::nullopt) state.usage = usage;
    return std::string();
  }
  if (type == "message_delta") {
    const json* usage = member(event, "usage");
    if (!usage) return std::string();
    if (const json* out = member(*usage, "output_tokens"); out && out->is_number_unsigned()) {
      TokenUsage next = state.usage.value_or(TokenUsage{});
      next.output = out->get<std::uint64_t>();
      if (const json* in = member(*usage, "input_tokens"); in && in->is_number_unsigned()) {
        next.input = in->get<std::uint64_t>();
      }
      state.usage = next;
    }
    return std::string();
  }
  if (type == "content_block_start" && string_at(event, {"content_block", "type"}) == "text") {
    std::string text = state.text_blocks++ > 0 ? "\n" : "";
    return text + string_at(event, {"content_block", "text"});
  }
  if (type == "content_block_delta" && string_at(event, {"delta", "type"}) == "text_delta") {
    return string_at(event, {"delta", "text"});
  }
  return std::string();
}

// Every event is a whole GenerateContentResponse holding the next text.
Result<std::string> google_event(const http::SseEvent& e, StreamState& state) {
  LU_ASSIGN_OR_RETURN(json chunk, decode(e.data));
  if (const json* error = member(chunk, "error"); error && !error->is_null()) return reported(state, e.data);
  if (auto usage = extract_google_usage(chunk)) state.usage = usage;
  return extract_google_text(chunk);
}

Result<std::string> cohere_event(const http::SseEvent& e, StreamState& state) {
  LU_ASSIGN_OR_RETURN(json event, decode(e.data));
  std::string type = string_at(event, {"type"});
  if (type.empty()) type = e.name;
  if (type == "content-delta") return string_at(event, {"delta", "message", "content", "text"});
  if (type == "message-end") {
    const json* delta = member(event, "delta");
    if (!delta) return std::string();
    if (const json* error = member(*delta, "error"); error && error->is_string() && !error->get_ref<const std::string&>().empty()) {
      return reported(state, e.data);
    }
    if (auto usage = extract_cohere_usage(*delta)) state.usage = usage;
  }
  return std::string();
}

Decoder decoder_for(Family family) {
  switch (family) {
    case Family::Anthropic: return anthropic_event;
    case Family::Gemini: return google_event;
    case Family::Cohere: return cohere_event;
    default: return openai_event;
  }
}

// A provider (or a gateway in front of it) may ignore `stream` and answer
// one whole JSON reply; it is read as the unstreamed call would read it.
struct WholeReply {
  std::string (*text)(const json&);
  std::optional<TokenUsage> (*usage)(const json&);
};

WholeReply whole_reply_for(Family family) {
  switch (family) {
    case Family::Anthropic: return {extract_anthropic_text, extract_anthropic_usage};
    case Family::Gemini: return {extract_google_text, extract_google_usage};
    case Family::Cohere: return {extract_cohere_text, extract_cohere_usage};
    default: return {extract_openai_choice_text, extract_openai_usage};
  }
}

bool is_json_reply(const http::Response& response) {
  for (const auto& [name, value] : response.headers) {
    if (name == "content-type") return ascii_lower(value).find("json") != std::string::npos;
  }
  return false;
}

std::uint64_t millis_since(Clock::time_point start) {
  return whole_millis(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
}

}  // namespace

Result<ChatCompletionResult> stream_chat(const http::Client& client, const ChatRequest& request,
                                         const ChatInput& input, Family family) {
  Headers headers = request.headers;
  headers.emplace_back("Content-Type", "application/json");
  headers.emplace_back("Accept", "text/event-stream");
  http::Request sent{"POST", request.url, std::move(headers), body_text(request.body), input.cancel};
  sent.outcome = input.outcome;
  const auto credentials = http::request_credentials(sent);

  StreamState state;
  state.credentials = &credentials;
  const Decoder decode_event = decoder_for(family);
  ChatCompletionResult result;
  Clock::time_point start;
  http::SseReader reader([&](const http::SseEvent& e) -> Status {
    LU_ASSIGN_OR_RETURN(std::string text, decode_event(e, state));
    if (text.empty()) return {};
    if (!result.first_token_ms) result.first_token_ms = millis_since(start);
    result.text += text;
    if (input.on_text) input.on_text(text);
    return {};
  });

  // Kept until the first event shows the reply is a stream; the client's size cap bounds it.
  std::string unstreamed;
  start = Clock::now();
  auto response = client.send_to(sent, [&](std::span<const char> piece) {
    if (!reader.any()) unstreamed.append(piece.data(), piece.size());
    return reader.feed(std::string_view(piece.data(), piece.size()));
  });
  if (!response) return std::move(response).take_error();
  if (!is_success(response->status)) return fail(status_failure("chat failed (", *response, sent));
  if (auto last = reader.finish(); !last) return std::move(last).take_error();
  result.latency_ms = millis_since(start);
  if (!reader.any() && is_json_reply(*response)) {
    LU_ASSIGN_OR_RETURN(json whole, decode(unstreamed));
    const WholeReply read = whole_reply_for(family);
    result.text = read.text(whole);
    result.usage = read.usage(whole);
    // All of it came at once: no time to first token to tell apart from the latency.
    if (!result.text.empty() && input.on_text) input.on_text(result.text);
    return result;
  }
  result.usage = state.usage;
  return result;
}

}  // namespace lumora::provider_http

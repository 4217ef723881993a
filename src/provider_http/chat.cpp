/*
 * Turns one provider-neutral chat input into the HTTP request of a provider family and reads the
 * reply back into a text and token counts. chat_for_kind() resolves the kind, checks base address
 * and key, then picks the path: a request builder with send_chat() and the family's two
 * extractors, the same builder with stream_chat() when streaming, or chat_fal(). The extractors
 * report no errors: a reply of an unexpected shape gives an empty text or no usage.
 */
#include "provider_http/chat.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "provider_http/endpoints.h"
#include "provider_http/fal_run.h"
#include "provider_http/provider_kind.h"
#include "provider_http/provider_request.h"
#include "provider_http/studio_members.h"

namespace lumora::provider_http {
namespace {

constexpr const char* kChatFailed = "chat failed (";

// The result points into `obj` and is valid only while that value lives unchanged. Null means that
// `obj` is no object or lacks the name; a member holding JSON null still gives a pointer.
const json* member(const json& obj, const char* name) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(name);
  return it == obj.end() ? nullptr : &*it;
}

// Guards the obj[name] reads further down: operator[] on a const json is undefined for an absent
// name, so callers test here first.
bool is_string_member(const json& obj, const char* name) {
  const json* v = member(obj, name);
  return v && v->is_string();
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// The two reply readers of one family, passed together so that send_chat() needs no knowledge of
// the family.
struct Extractors {
  std::string (*text)(const json&);
  std::optional<TokenUsage> (*usage)(const json&);
};

Result<ChatCompletionResult> send_chat(const http::Client& client, const ChatRequest& request,
                                       const ChatInput& input, Extractors extract) {
  auto reply = post_json(client, request.url, request.headers, request.body, kChatFailed, input.cancel,
                         input.outcome);
  if (!reply) return std::move(reply).take_error();
  // The members not listed keep their defaults: attempts stays 1, and first_token_ms stays absent
  // because a whole reply has no first piece.
  return ChatCompletionResult{extract.text(reply->body), whole_millis(reply->latency), std::nullopt,
                              extract.usage(reply->body)};
}

// A token count: a non-negative integer (a float with no fraction is taken too).
std::optional<std::uint64_t> count_member(const json* obj, const char* name) {
  // A null `obj` is accepted, so the result of member() can be passed on without a check.
  const json* v = obj ? member(*obj, name) : nullptr;
  if (!v || !v->is_number()) return std::nullopt;
  // Unsigned comes first because is_number_integer() is true for unsigned values too, and a count
  // above the int64 range would turn negative in the branch below.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer()) {
    auto i = v->get<std::int64_t>();
    return i < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(i));
  }
  double d = v->get<double>();
  // The negated comparison also refuses NaN. From 2^53 on a double can't hold every whole number,
  // so such counts are refused as inexact. 12.0 gives 12, while 12.5 and -1.0 give nothing.
  if (!(d >= 0) || d != std::floor(d) || d >= 9007199254740992.0) return std::nullopt;
  return static_cast<std::uint64_t>(d);
}

std::optional<TokenUsage> pair_of(const json* obj, const char* input, const char* output) {
  auto in = count_member(obj, input);
  auto out = count_member(obj, output);
  // One missing or malformed count drops the other as well, so a caller never sees half a usage as
  // if it were complete.
  if (!in || !out) return std::nullopt;
  return TokenUsage{*in, *out};
}

}  // namespace

std::uint64_t whole_millis(std::chrono::milliseconds latency) {
  // A negative duration becomes 0; the bare cast would wrap it to a huge number.
  return latency.count() < 0 ? 0 : static_cast<std::uint64_t>(latency.count());
}

// Copies the result and passes the copy to the overload below, so the JSON layout is written in
// one place only.
json to_json(const ChatCompletionResult& r) { return to_json(ChatCompletionResult(r)); }

// Leaves the text and raw JSON of `r` moved from. Optional members are written only when they hold
// a value, so a reader must expect them to be absent; "attempts" is always there.
json to_json(ChatCompletionResult&& r) {
  json out{{"text", std::move(r.text)}, {"latency_ms", r.latency_ms}};
  if (r.fal_raw_json) out["fal_raw_json"] = std::move(*r.fal_raw_json);
  if (r.usage) out["usage"] = json{{"inputTokens", r.usage->input}, {"outputTokens", r.usage->output}};
  if (r.first_token_ms) out["firstTokenMs"] = *r.first_token_ms;
  out["attempts"] = r.attempts;
  return out;
}

std::optional<TokenUsage> extract_openai_usage(const json& reply) {
  return pair_of(member(reply, "usage"), "prompt_tokens", "completion_tokens");
}

std::optional<TokenUsage> extract_anthropic_usage(const json& reply) {
  return pair_of(member(reply, "usage"), "input_tokens", "output_tokens");
}

std::optional<TokenUsage> extract_google_usage(const json& reply) {
  const json* meta = member(reply, "usageMetadata");
  // Gemini leaves candidatesTokenCount out when the reply is empty.
  auto in = count_member(meta, "promptTokenCount");
  // Only the prompt count is required: promptTokenCount 7 on its own gives 7 and 0.
  if (!in) return std::nullopt;
  return TokenUsage{*in, count_member(meta, "candidatesTokenCount").value_or(0)};
}

std::optional<TokenUsage> extract_cohere_usage(const json& reply) {
  const json* usage = member(reply, "usage");
  if (!usage) return std::nullopt;
  // The counts come from one member or the other, never mixed: if "tokens" has only an input
  // count, both are taken from "billed_units".
  if (auto tokens = pair_of(member(*usage, "tokens"), "input_tokens", "output_tokens")) return tokens;
  return pair_of(member(*usage, "billed_units"), "input_tokens", "output_tokens");
}

void merge_json_params(json& body, const json& parameters, std::initializer_list<std::string_view> skip) {
  if (!parameters.is_object()) return;
  for (const auto& [name, value] : parameters.items()) {
    bool skipped = false;
    for (std::string_view s : skip) skipped = skipped || s == name;
    if (!skipped) body[name] = value;
  }
}

ChatRequest openai_compatible_request(const BuildSettings& s, const ProviderKind& kind, const ChatInput& in,
                                      const std::string& key) {
  json body{{"model", in.model_id}, {"messages", in.messages}};
  // The order matters. The skip list stops parameters from replacing the model or the
  // conversation, the studio filter needs the merged body to work on, and the stream members are
  // set last so that a parameter of the same name can't override them.
  merge_json_params(body, in.parameters, {"model", "messages"});
  keep_studio_members_out(body, kind.effort);
  if (in.stream) {
    body["stream"] = true;
    // Only kinds documented to take it: others refuse unknown members.
    if (kind.stream_usage_option) body["stream_options"] = json{{"include_usage", true}};
  }
  std::string base = kind.user_base ? in.base_url : trim_base(openai_compatible_base(s, kind.id));
  Headers headers;
  // A server of the user's own may need no key; then nothing is sent.
  if (!key.empty()) headers.emplace_back("Authorization", "Bearer " + key);
  return {base + "/chat/completions", std::move(headers), std::move(body)};
}

// Reads the first choice only. Its message content may be a string or an array of parts, whose
// texts are joined without a separator; the choice's own "text" is the last resort.
std::string extract_openai_choice_text(const json& reply) {
  const json* choices = member(reply, "choices");
  if (!choices || !choices->is_array() || choices->empty()) return {};
  const json& first = (*choices)[0];
  const json* message = member(first, "message");
  const json* content = message ? member(*message, "content") : nullptr;
  if (content && content->is_string()) return content->get<std::string>();
  if (content && content->is_array()) {
    std::string text;
    bool any = false;
    for (const json& part : *content) {
      if (is_string_member(part, "text")) {
        text += part["text"].get_ref<const std::string&>();
        any = true;
      }
    }
    // The flag, not the length of the text, decides: parts that hold only empty strings still
    // count as an answer, and "text" is then not consulted.
    if (any) return text;
  }
  if (is_string_member(first, "text")) return first["text"].get<std::string>();
  return {};
}

// Lifts system messages out of the list, wherever they stand, and keeps the rest in order. System
// "A", user "hi", system "B" gives the system text "A\n\nB" and one user message. If `messages` is
// no array, the result has no system text and an empty array.
AnthropicMessages anthropic_split_messages(const json& messages) {
  AnthropicMessages out{std::nullopt, json::array()};
  std::vector<std::string> system_parts;
  bool saw_system = false;
  if (!messages.is_array()) return out;
  for (const json& m : messages) {
    std::string role = is_string_member(m, "role") ? m["role"].get<std::string>() : "user";
    const json* content = member(m, "content");
    // Content that is not a string is sent as its JSON text; absent content becomes an empty
    // string.
    std::string text = !content ? std::string() : content->is_string() ? content->get<std::string>()
                                                                       : json_text::to_text(*content);
    if (role == "system") {
      saw_system = true;
      system_parts.push_back(std::move(text));
      continue;
    }
    // Only two roles leave here: whatever is neither "system" nor "assistant" is sent as "user".
    out.messages.push_back(json{{"role", role == "assistant" ? "assistant" : "user"}, {"content", std::move(text)}});
  }
  if (saw_system) out.system = join(system_parts, "\n\n");
  return out;
}

// The second spelling is looked up only when the first is absent: a max_tokens that is present but
// not a number gives 4096, even beside a valid maxTokens. Negative values become 0 and fractions
// are cut, so -5 gives 0 and 1000.7 gives 1000.
std::uint64_t anthropic_max_tokens(const json& parameters) {
  const json* v = member(parameters, "max_tokens");
  if (!v) v = member(parameters, "maxTokens");
  if (!v || !v->is_number()) return 4096;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer()) return std::max<std::int64_t>(0, v->get<std::int64_t>());
  double d = v->get<double>();
  if (std::isnan(d) || d <= 0) return 0;
  // The literal rounds to 2^64 as a double, which no longer fits. Converting such a value would be
  // undefined, so it is capped before the cast.
  if (d >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

ChatRequest anthropic_request(const BuildSettings& s, const ChatInput& in, const std::string& key) {
  auto split = anthropic_split_messages(in.messages);
  json body{{"model", in.model_id}, {"messages", std::move(split.messages)},
            {"max_tokens", anthropic_max_tokens(in.parameters)}};
  if (split.system) body["system"] = *split.system;
  // Unlike the OpenAI-compatible and Cohere builders, this one copies just these named parameters;
  // other members of `parameters` are not sent.
  for (const char* name : {"temperature", "top_p", "top_k"}) {
    if (const json* v = member(in.parameters, name)) body[name] = *v;
  }
  if (in.stream) body["stream"] = true;
  return {s.anthropicBase + "/messages", {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}}, std::move(body)};
}

// Keeps the blocks of type "text" and joins them with a line feed; blocks of another type are
// skipped.
std::string extract_anthropic_text(const json& reply) {
  const json* content = member(reply, "content");
  if (!content || !content->is_array()) return {};
  std::vector<std::string> parts;
  for (const json& block : *content) {
    const json* type = member(block, "type");
    if (type && type->is_string() && *type == "text" && is_string_member(block, "text")) {
      parts.push_back(block["text"].get<std::string>());
    }
  }
  return join(parts, "\n");
}

ChatRequest google_request(const BuildSettings& s, const ChatInput& in, const std::string& key) {
  const std::string& id = in.model_id;
  // Accepts both spellings of a model id: "abc" becomes "models/abc", while "models/abc" stays as
  // it is instead of getting the prefix twice.
  std::string path = id.size() > 6 && id.starts_with("models/") ? id : "models/" + id;
  json contents = json::array();
  if (in.messages.is_array()) {
    for (const json& m : in.messages) {
      const json* role = member(m, "role");
      // Gemini calls the assistant's role "model"; every other role goes out as "user".
      bool assistant = role && role->is_string() && *role == "assistant";
      std::string text = is_string_member(m, "content") ? m["content"].get<std::string>() : std::string();
      contents.push_back(json{{"role", assistant ? "model" : "user"}, {"parts", json::array({json{{"text", text}}})}});
    }
  }
  json body{{"contents", std::move(contents)}};
  if (in.parameters.is_object()) {
    json config = json::object();
    // Copies the first of the `from` names that is present to `to`, value unchanged. With top_p
    // 0.9 and topP 0.5, topP is sent as 0.9. If none is present nothing is set, and an empty
    // config is left out of the body.
    auto copy_first = [&](const char* to, std::initializer_list<const char*> from) {
      for (const char* name : from) {
        if (const json* v = member(in.parameters, name)) {
          config[to] = *v;
          return;
        }
      }
    };
    copy_first("temperature", {"temperature"});
    copy_first("topP", {"top_p", "topP"});
    copy_first("maxOutputTokens", {"max_tokens", "maxOutputTokens"});
    if (!config.empty()) body["generationConfig"] = std::move(config);
  }
  // The key travels in the query only; transport errors redact it.
  const char* method = in.stream ? ":streamGenerateContent?alt=sse&key=" : ":generateContent?key=";
  // Percent-encoding keeps a character such as '&' inside the key's value instead of letting it
  // start another query parameter.
  return {s.geminiBase + "/" + path + method + percent_encode(key), {}, std::move(body)};
}

// Reads the first candidate only; parts without a string "text" are skipped and the others joined
// with a line feed.
std::string extract_google_text(const json& reply) {
  const json* candidates = member(reply, "candidates");
  if (!candidates || !candidates->is_array() || candidates->empty()) return {};
  const json* content = member((*candidates)[0], "content");
  const json* parts = content ? member(*content, "parts") : nullptr;
  if (!parts || !parts->is_array()) return {};
  std::vector<std::string> texts;
  for (const json& p : *parts) {
    if (is_string_member(p, "text")) texts.push_back(p["text"].get<std::string>());
  }
  return join(texts, "\n");
}

ChatRequest cohere_request(const BuildSettings& s, const ChatInput& in, const std::string& key) {
  json body{{"model", in.model_id}, {"messages", in.messages}};
  // Cohere's name for this parameter is "p", with top_p preferred over topP. Both spellings are
  // then skipped in the merge so they aren't sent as well. As the merge runs afterwards, an
  // explicit "p" in the parameters wins over either.
  if (const json* p = member(in.parameters, "top_p")) {
    body["p"] = *p;
  } else if (const json* q = member(in.parameters, "topP")) {
    body["p"] = *q;
  }
  merge_json_params(body, in.parameters, {"model", "messages", "top_p", "topP"});
  keep_studio_members_out(body, EffortSpelling::None);
  if (in.stream) body["stream"] = true;
  return {s.cohereChatBase + "/chat", {{"Authorization", "Bearer " + key}}, std::move(body)};
}

// Text items are joined without a separator, so "ab" and "cd" give "abcd", where the Anthropic and
// Gemini readers would put a line feed between them.
std::string extract_cohere_text(const json& reply) {
  const json* message = member(reply, "message");
  const json* content = message ? member(*message, "content") : nullptr;
  if (!content || !content->is_array()) return {};
  std::string text;
  for (const json& c : *content) {
    const json* type = member(c, "type");
    if (type && type->is_string() && *type == "text" && is_string_member(c, "text")) {
      text += c["text"].get_ref<const std::string&>();
    }
  }
  return text;
}

Result<ChatCompletionResult> chat_for_kind(const http::Client& client, const BuildSettings& settings,
                                           std::string_view kind_text, const ChatInput& input,
                                           const std::optional<std::string>& key) {
  auto kind = normalize_provider_kind(kind_text);
  if (!kind) return std::move(kind).take_error();
  const bool user_base = (*kind)->user_base;
  if (user_base && input.base_url.empty()) return fail(kBaseUrlRequired);
  // A server of the user's own may take no key; every other kind needs one.
  if (!user_base && (!key || key->empty())) return fail(kChatKeyRequired);
  // Past the checks above, an empty key is possible only for a kind with a base of the user's own;
  // openai_compatible_request() then sends no Authorization header.
  const std::string api_key = key.value_or("");
  const Family family = (*kind)->family;
  // A fal.ai run ignores the stream flag and goes on to the second switch.
  if (input.stream && family != Family::Fal) {
    switch (family) {
      case Family::Anthropic: return stream_chat(client, anthropic_request(settings, input, api_key), input, family);
      case Family::Gemini: return stream_chat(client, google_request(settings, input, api_key), input, family);
      case Family::Cohere: return stream_chat(client, cohere_request(settings, input, api_key), input, family);
      // Stands for the OpenAI-compatible family, as Fal was ruled out before the switch.
      default: return stream_chat(client, openai_compatible_request(settings, **kind, input, api_key), input, family);
    }
  }
  switch (family) {
    case Family::Anthropic:
      return send_chat(client, anthropic_request(settings, input, api_key), input,
                       {extract_anthropic_text, extract_anthropic_usage});
    case Family::Gemini:
      return send_chat(client, google_request(settings, input, api_key), input,
                       {extract_google_text, extract_google_usage});
    case Family::Cohere:
      return send_chat(client, cohere_request(settings, input, api_key), input,
                       {extract_cohere_text, extract_cohere_usage});
    case Family::Fal:
      return chat_fal(client, settings, input, api_key);
    // Leaves the switch for the shared return below, which also gives the function a result on
    // every path.
    case Family::OpenAiCompatible:
      break;
  }
  return send_chat(client, openai_compatible_request(settings, **kind, input, api_key), input,
                   {extract_openai_choice_text, extract_openai_usage});
}

}  // namespace lumora::provider_http

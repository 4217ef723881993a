/*
 * Builds the fixed JSON and file replies of the imitated providers from a recorded request,
 * without keeping any state. default_reply() picks a builder by method, path and, for model lists,
 * a header or query; chat builders read the model and the last user text and echo both through
 * echo_text(). refuse_unknown_members() is a separate check that the caller runs first when it
 * wants strictness. chat_reply_text() gives the echoed text alone, without a provider's JSON
 * around it.
 */
#include "provider_replies.h"

namespace lumora::fakes {
namespace {

// The size is compared first, because the subtraction would wrap around for a string shorter than
// the suffix.
bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
// Searching backwards from position 0 tests the start alone and does not scan the string.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Gives an empty string when the member is absent or not a string, and when j is not an object.
// That includes the discarded value left by a malformed body.
std::string string_member(const json& j, const char* name) {
  if (!j.is_object()) return {};
  auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The last "user" message whose content is a string.
std::string last_user_content(const json& messages) {
  // Later matches overwrite earlier ones. A user message whose content is an array is passed over,
  // so the text of an earlier one stands.
  std::string last;
  if (!messages.is_array()) return last;
  for (const json& m : messages) {
    if (string_member(m, "role") == "user" && m.contains("content") && m["content"].is_string()) {
      last = m["content"].get<std::string>();
    }
  }
  return last;
}

DefaultReply ok(const json& body) { return {200, "application/json", body.dump()}; }

DefaultReply openai_chat(const json& req) {
  std::string model = string_member(req, "model");
  // nlohmann::json reads a braced list of name and value pairs as an object, so lists are spelled
  // with json::array() to keep them arrays. The token counts are fixed and must add up: 5 + 7 =
  // 12.
  return ok({{"id", "chatcmpl-fake"},
             {"object", "chat.completion"},
             {"created", 1700000000},
             {"model", model},
             {"choices", json::array({{{"index", 0},
                                       {"message", {{"role", "assistant"},
                                                    {"content", echo_text(model, last_user_content(req["messages"]))}}},
                                       {"finish_reason", "stop"}}})},
             {"usage", {{"prompt_tokens", 5}, {"completion_tokens", 7}, {"total_tokens", 12}}}});
}

// The text sits in a list of typed blocks, and the usage has no total, unlike the OpenAI reply.
DefaultReply anthropic_message(const json& req) {
  std::string model = string_member(req, "model");
  return ok({{"id", "msg_fake"},
             {"type", "message"},
             {"role", "assistant"},
             {"model", model},
             {"content", json::array({{{"type", "text"}, {"text", echo_text(model, last_user_content(req["messages"]))}}})},
             {"stop_reason", "end_turn"},
             {"stop_sequence", nullptr},
             {"usage", {{"input_tokens", 5}, {"output_tokens", 7}}}});
}

// .../models/<model>:generateContent or :streamGenerateContent
std::string gemini_model(const std::string& path) {
  // For "/v1beta/models/gemini-fake-pro:generateContent", models is 7 and colon is 30, so 30 - 7 -
  // 8 = 15 characters are taken: "gemini-fake-pro". The 8 is the length of "/models/". Searching
  // back from the colon finds the nearest "/models/" before it.
  std::size_t colon = path.rfind(':');
  std::size_t models = path.rfind("/models/", colon);
  return models == std::string::npos ? "" : path.substr(models + 8, colon - models - 8);
}

std::string gemini_reply_text(const std::string& path, const json& req) {
  std::string last;
  // contains() is false for anything but an object, so a malformed body leads to an echo with
  // empty user text.
  if (req.contains("contents") && req["contents"].is_array()) {
    for (const json& c : req["contents"]) {
      if (string_member(c, "role") == "user" && c.contains("parts") && c["parts"].is_array() && !c["parts"].empty()) {
        // Just the first part is read. If it has no text, last becomes empty even when an earlier
        // user message had some.
        last = string_member(c["parts"][0], "text");
      }
    }
  }
  return echo_text(gemini_model(path), last);
}

DefaultReply gemini_generate(const std::string& path, const json& req) {
  std::string model = gemini_model(path);
  return ok({{"candidates", json::array({{{"content", {{"role", "model"}, {"parts", json::array({{{"text", gemini_reply_text(path, req)}}})}}},
                                          {"finishReason", "STOP"},
                                          {"index", 0}}})},
             {"usageMetadata", {{"promptTokenCount", 5}, {"candidatesTokenCount", 7}, {"totalTokenCount", 12}}},
             {"modelVersion", model}});
}

// The two input counts differ, 5 billed and 11 seen, so a test can tell which one a client reads.
DefaultReply cohere_chat(const json& req) {
  std::string model = string_member(req, "model");
  return ok({{"id", "cohere-fake"},
             {"finish_reason", "COMPLETE"},
             {"message", {{"role", "assistant"},
                          {"content", json::array({{{"type", "text"}, {"text", echo_text(model, last_user_content(req["messages"]))}}})}}},
             // Cohere reports the tokens the model saw apart from the billed ones.
             {"usage", {{"billed_units", {{"input_tokens", 5}, {"output_tokens", 7}}},
                        {"tokens", {{"input_tokens", 11}, {"output_tokens", 7}}}}}});
}

DefaultReply fal_run(const std::string& endpoint, const json& req, const std::string& origin) {
  // Slashes in the endpoint id become underscores to give a single file name: "fal-ai/flux/dev"
  // yields "/files/fal/fal-ai_flux_dev.png". A GET of that address comes back to default_reply()
  // and receives the PNG from file().
  std::string file = endpoint;
  for (char& c : file) {
    if (c == '/') c = '_';
  }
  return ok({{"images", json::array({{{"url", origin + "/files/fal/" + file + ".png"},
                                      {"width", 1},
                                      {"height", 1},
                                      {"content_type", "image/png"}}})},
             {"prompt", string_member(req, "prompt")},
             {"seed", 42},
             {"has_nsfw_concepts", json::array({false})},
             {"timings", {{"inference", 0.1}}}});
}

// The list is the same for any search text and ends in one page. Its four models cover four
// different categories.
DefaultReply fal_search() {
  auto model = [](const char* id, const char* name, const char* category) {
    return json{{"endpoint_id", id},
                {"metadata", {{"display_name", name}, {"category", category}, {"status", "active"}}}};
  };
  return ok({{"models", json::array({model("fal-ai/flux/dev", "FLUX.1 [dev]", "text-to-image"),
                                     model("fal-ai/flux/dev/image-to-image", "FLUX.1 [dev] Image-to-Image", "image-to-image"),
                                     model("fal-ai/kling-video/v1/standard/image-to-video", "Kling 1.0", "image-to-video"),
                                     model("fal-ai/stable-audio", "Stable Audio", "text-to-audio")})},
             {"has_more", false},
             {"next_cursor", nullptr}});
}

// Names carry the "models/" prefix, as in Gemini's own listing, so a client must not add it a
// second time when it builds a request path.
DefaultReply gemini_models() {
  return ok({{"models", json::array({{{"name", "models/gemini-fake-pro"},
                                      {"displayName", "Gemini Fake Pro"},
                                      {"supportedGenerationMethods", json::array({"generateContent"})}},
                                     {{"name", "models/gemini-fake-flash"},
                                      {"displayName", "Gemini Fake Flash"},
                                      {"supportedGenerationMethods", json::array({"generateContent"})}}})}});
}

// first_id and last_id repeat the ids at the two ends of data; change them together with the list.
DefaultReply anthropic_models() {
  return ok({{"data", json::array({{{"type", "model"}, {"id", "claude-fake-sonnet"}, {"display_name", "Claude Fake Sonnet"},
                                    {"created_at", "2025-01-01T00:00:00Z"}},
                                   {{"type", "model"}, {"id", "claude-fake-haiku"}, {"display_name", "Claude Fake Haiku"},
                                    {"created_at", "2025-01-01T00:00:00Z"}}})},
             {"has_more", false},
             {"first_id", "claude-fake-sonnet"},
             {"last_id", "claude-fake-haiku"}});
}

// Of the two models only command-fake lists "chat", so a client that filters by endpoint should
// keep one.
DefaultReply cohere_models() {
  return ok({{"models", json::array({{{"name", "command-fake"}, {"endpoints", json::array({"generate", "chat", "summarize"})},
                                      {"context_length", 128000}},
                                     {{"name", "embed-fake"}, {"endpoints", json::array({"embed"})}, {"context_length", 512}}})}});
}

DefaultReply openai_models() {
  return ok({{"object", "list"},
             {"data", json::array({{{"id", "gpt-fake-mini"}, {"object", "model"}, {"created", 1700000000}, {"owned_by", "fake"}},
                                   {{"id", "gpt-fake-large"}, {"object", "model"}, {"created", 1700000000}, {"owned_by", "fake"}}})}});
}

// OpenRouter's listing carries prices in USD per token, as decimal texts.
DefaultReply openrouter_models() {
  // 0.000003 per token is 3 USD per million, and 0.000015 is 15. The -1 entries are not amounts:
  // multiplied by a token count they would give a negative cost.
  return ok({{"data", json::array({{{"id", "fake/priced"}, {"name", "Fake: Priced"},
                                    {"pricing", {{"prompt", "0.000003"}, {"completion", "0.000015"}}}},
                                   {{"id", "fake/free"}, {"name", "Fake: Free"},
                                    {"pricing", {{"prompt", "0"}, {"completion", "0"}}}},
                                   {{"id", "fake/variable"}, {"name", "Fake: Variable"},
                                    {"pricing", {{"prompt", "-1"}, {"completion", "-1"}}}}})}});
}

// A valid 1x1 PNG.
const unsigned char kPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
                              0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F,
                              0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8,
                              0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00,
                              0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

DefaultReply file(const std::string& name) {
  // The size is passed explicitly because the image contains zero bytes, which would end a C
  // string early. The name decides the type alone; names ending in ".png" share this one image.
  if (ends_with(name, ".png")) return {200, "image/png", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng)};
  return {200, "application/octet-stream", "fake file " + name};
}

// The request members of OpenAI's chat completions.
const char* const kOpenAiChatMembers[] = {
    "audio", "frequency_penalty", "function_call", "functions", "logit_bias", "logprobs", "max_completion_tokens",
    "max_tokens", "messages", "metadata", "modalities", "model", "n", "parallel_tool_calls", "prediction",
    "presence_penalty", "prompt_cache_key", "reasoning_effort", "response_format", "safety_identifier", "seed",
    "service_tier", "stop", "store", "stream", "stream_options", "temperature", "tool_choice", "tools",
    "top_logprobs", "top_p", "user", "verbosity", "web_search_options"};

// OpenRouter's additions; it takes the effort inside "reasoning".
const char* const kOpenRouterExtraMembers[] = {"min_p", "models", "plugins", "provider", "reasoning",
                                               "repetition_penalty", "route", "top_a", "top_k", "transforms",
                                               "usage"};

// Cohere names its sampling members "k" and "p", so a body with OpenAI's "top_p" is refused on a
// Cohere path. A member missing from this list is answered with 400 in the strict mode.
const char* const kCohereChatMembers[] = {
    "citation_options", "documents", "frequency_penalty", "k", "logprobs", "max_tokens", "messages", "model", "p",
    "presence_penalty", "response_format", "safety_mode", "seed", "stop_sequences", "stream", "strict_tools",
    "temperature", "thinking", "tool_choice", "tools"};

// N is deduced from the array, so the lists need neither a length nor an end marker.
template <std::size_t N>
bool listed(const char* const (&names)[N], const std::string& name) {
  for (const char* n : names) {
    if (name == n) return true;
  }
  return false;
}

// The error has OpenAI's shape, and Cohere paths receive it as well.
DefaultReply bad_request(const std::string& message) {
  return {400, "application/json",
          json{{"error", {{"message", message}, {"type", "invalid_request_error"}, {"param", nullptr},
                          {"code", nullptr}}}}.dump()};
}

}  // namespace

// An empty result means no objection. Requests other than POST and paths outside these chat
// families, such as Anthropic's and Gemini's, pass unchecked.
std::optional<DefaultReply> refuse_unknown_members(const RecordedRequest& r) {
  if (r.method != "POST") return std::nullopt;
  const bool openai = ends_with(r.path, "/chat/completions");
  // These paths also satisfy the openai test above, so openrouter refines it and must be looked at
  // first when the list is chosen.
  const bool openrouter = ends_with(r.path, "/api/v1/chat/completions");
  const bool cohere = !openai && (ends_with(r.path, "/v2/chat") || ends_with(r.path, "/chat"));
  if (!openai && !cohere) return std::nullopt;
  json body = r.body_json();
  if (!body.is_object()) return bad_request("We could not parse the JSON body of your request.");
  // Only top-level names are checked, not members of nested objects. nlohmann::json keeps names
  // sorted, so the first unknown one in that order is reported, whatever its place in the body.
  for (const auto& [name, value] : body.items()) {
    // The effort makes the difference: {"reasoning_effort": "low"} passes on a plain OpenAI path
    // but is refused on an OpenRouter path, where "reasoning" is accepted instead.
    bool known = cohere ? listed(kCohereChatMembers, name)
                        : openrouter ? (listed(kOpenAiChatMembers, name) && name != "reasoning_effort") ||
                                           listed(kOpenRouterExtraMembers, name)
                                     : listed(kOpenAiChatMembers, name);
    if (!known) return bad_request("Unrecognized request argument supplied: " + name);
  }
  return std::nullopt;
}

// The text depends on its two arguments alone, so a test can compute what to expect:
// "gpt-fake-mini" and "hi" give "echo from gpt-fake-mini: hi".
std::string echo_text(const std::string& model, const std::string& last_user_text) {
  return "echo from " + model + ": " + last_user_text;
}

std::string chat_reply_text(const RecordedRequest& r) {
  json req = r.body_json();
  if (r.path.find(":generateContent") != std::string::npos || r.path.find(":streamGenerateContent") != std::string::npos) {
    return gemini_reply_text(r.path, req);
  }
  // The check for an object is needed because [] with a name throws on other kinds of values. In
  // an object without "messages" it inserts null, which last_user_content() turns into empty text.
  return echo_text(string_member(req, "model"), req.is_object() ? last_user_content(req["messages"]) : "");
}

// The tests run from specific to general and the first match wins, so new routes must go before a
// broader suffix that would also match.
DefaultReply default_reply(const RecordedRequest& r, const std::string& origin) {
  const std::string& p = r.path;
  if (r.method == "POST") {
    json req = r.body_json();
    // This prefix is tested before the suffixes, so the rest of the path can be any endpoint id.
    // The 9 is the length of "/fal-run/".
    if (starts_with(p, "/fal-run/")) return fal_run(p.substr(9), req, origin);
    if (ends_with(p, "/chat/completions")) return openai_chat(req);
    if (ends_with(p, "/messages")) return anthropic_message(req);
    // A path ending in ":streamGenerateContent" does not match here and falls through to the 404.
    if (ends_with(p, ":generateContent")) return gemini_generate(p, req);
    if (ends_with(p, "/v2/chat") || ends_with(p, "/chat")) return cohere_chat(req);
  } else if (r.method == "GET") {
    if (starts_with(p, "/files/")) return file(p.substr(7));
    // "/fal/v1/models" and "/v1beta/models" also end with "/models", so both must be tested before
    // the general case.
    if (starts_with(p, "/fal/") && ends_with(p, "/v1/models")) return fal_search();
    if (ends_with(p, "/v1beta/models")) return gemini_models();
    if (ends_with(p, "/models")) {
      // Several families share this suffix. Anthropic is told by its version header, Cohere by the
      // page_size query and OpenRouter by its longer path; whatever remains gets the OpenAI list.
      if (!r.header("anthropic-version").empty()) return anthropic_models();
      if (r.query.find("page_size=") != std::string::npos) return cohere_models();
      if (ends_with(p, "/api/v1/models")) return openrouter_models();
      return openai_models();
    }
  }
  // Reached by unmatched paths and by methods other than GET and POST. The message names both, so
  // a failing test shows which call had no route.
  return {404, "application/json", json{{"error", {{"message", "no fake route for " + r.method + " " + p}}}}.dump()};
}

}  // namespace lumora::fakes

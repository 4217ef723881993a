// Chat adapters against the fake providers: exact addresses, headers and
// bodies per family, text extraction, and every failure text.

#include "provider_http/chat.h"

#include <gmock/gmock.h>

#include "provider_test_support.h"

namespace lumora::testing {
namespace {

using provider_http::ChatInput;
using provider_http::chat_for_kind;

// Holds one helper that takes messages and parameters as JSON text, so the tables below can state
// them literally.
class ChatTest : public FakeProviderTest {
 protected:
  // Parameters may be any JSON value, also null, a number or an array, which lets tests pass what
  // is not an object. The key is optional because a call with no key at all is one of the cases;
  // std::nullopt means none, while an empty string is passed on as it is.
  Result<provider_http::ChatCompletionResult> chat(std::string_view kind, const char* model, const char* messages,
                                                   const char* parameters,
                                                   std::optional<std::string> key = "sk-test") {
    ChatInput in{model, json::parse(messages), json::parse(parameters)};
    return chat_for_kind(client(), settings(), kind, in, key);
  }
};

// One call and the request it must produce. The body is compared as text, so the order of its
// members and the form of its numbers count as well.
struct RequestCase {
  const char* kind;
  const char* model;
  const char* messages;
  const char* parameters;
  const char* path;
  const char* query;
  std::vector<std::pair<std::string, std::string>> headers;  // besides host, content-type, content-length
  const char* body;
};

// Has a system message and a "tool" role, which Anthropic and Google requests do not take over as
// they stand. The tool message's content is an array, so turning content into text is covered too.
const char* kConversation = R"([{"role":"system","content":"S"},{"role":"user","content":"hi"},
                                {"role":"assistant","content":"yo"},{"role":"tool","content":[1]}])";

// For the OpenAI format, "model" and "messages" inside the parameters never override the call's
// own, while unknown members such as "custom" are passed on. Parameters that are not an object,
// here [1,2] and 3, add nothing. The model name is sent as given, spaces included.
TEST_F(ChatTest, EachFamilySendsItsExactRequest) {
  // Anthropic gets system texts in their own member, joined by a blank line. There 1000.7 tokens
  // become 1000, a missing count becomes 4096, a missing content becomes "" and a null one "null".
  // Google prefers top_p 0.9 to topP 0.5, drops "seed", does not double a "models/" prefix, and
  // leaves out generationConfig when no setting remains.
  const std::vector<RequestCase> cases = {
      {"openai", "gpt-x", R"([{"role":"user","content":"hi"}])",
       R"({"temperature":0.5,"model":"other","messages":[],"seed":7,"custom":{"b":1,"a":2}})", "/oa/v1/chat/completions",
       "", {{"authorization", "Bearer sk-test"}},
       R"({"custom":{"a":2,"b":1},"messages":[{"content":"hi","role":"user"}],"model":"gpt-x","seed":7,"temperature":0.5})"},
      {"openai", " spaced ", R"([])", R"([1,2])", "/oa/v1/chat/completions", "", {{"authorization", "Bearer sk-test"}},
       R"({"messages":[],"model":" spaced "})"},
      {"groq", "llama", R"([])", "3", "/groq/openai/v1/chat/completions", "", {{"authorization", "Bearer sk-test"}},
       R"({"messages":[],"model":"llama"})"},
      {"perplexity", "sonar", R"([{"role":"user","content":"q"}])", "{}", "/pplx/chat/completions", "",
       {{"authorization", "Bearer sk-test"}}, R"({"messages":[{"content":"q","role":"user"}],"model":"sonar"})"},
      {"anthropic", "claude-x", kConversation,
       R"({"max_tokens":1000.7,"temperature":1,"top_p":0.9,"top_k":40,"topP":0.1,"seed":3})", "/an/v1/messages", "",
       {{"x-api-key", "sk-test"}, {"anthropic-version", "2023-06-01"}},
       R"({"max_tokens":1000,"messages":[{"content":"hi","role":"user"},{"content":"yo","role":"assistant"},)"
       R"({"content":"[1]","role":"user"}],"model":"claude-x","system":"S","temperature":1,"top_k":40,"top_p":0.9})"},
      {"anthropic", "claude-x", R"([{"role":"user"},{"content":null},{"role":"system","content":"A"},
                                    {"role":"system","content":"B"}])",
       "null", "/an/v1/messages", "", {{"x-api-key", "sk-test"}, {"anthropic-version", "2023-06-01"}},
       R"({"max_tokens":4096,"messages":[{"content":"","role":"user"},{"content":"null","role":"user"}],)"
       R"("model":"claude-x","system":"A\n\nB"})"},
      {"google", "gemini-pro", kConversation,
       R"({"top_p":0.9,"topP":0.5,"maxOutputTokens":9,"temperature":0,"seed":1})",
       "/gm/v1beta/models/gemini-pro:generateContent", "key=sk-test", {},
       R"({"contents":[{"parts":[{"text":"S"}],"role":"user"},{"parts":[{"text":"hi"}],"role":"user"},)"
       R"({"parts":[{"text":"yo"}],"role":"model"},{"parts":[{"text":""}],"role":"user"}],)"
       R"("generationConfig":{"maxOutputTokens":9,"temperature":0,"topP":0.9}})"},
      {"google", "models/gemini-pro", R"([])", R"({"seed":1})", "/gm/v1beta/models/gemini-pro:generateContent",
       "key=sk-test", {}, R"({"contents":[]})"},
      {"cohere", "command-r", R"([{"role":"user","content":"hi"}])",
       R"({"topP":0.5,"temperature":0.2,"max_tokens":5,"model":"m","messages":[]})", "/co/v2/chat", "",
       {{"authorization", "Bearer sk-test"}},
       R"({"max_tokens":5,"messages":[{"content":"hi","role":"user"}],"model":"command-r","p":0.5,"temperature":0.2})"},
      {"cohere", "command-r", R"([])", R"({"top_p":0.9,"topP":0.5,"p":0.1})", "/co/v2/chat", "",
       {{"authorization", "Bearer sk-test"}}, R"({"messages":[],"model":"command-r","p":0.1})"},
  };
  // The Cohere rows show that top_p values travel as "p": topP 0.5 becomes p 0.5, but a "p" given
  // directly wins, so 0.9, 0.5 and 0.1 leave only p 0.1.
  for (const auto& c : cases) {
    // Clears the requests of earlier cases, so that only_request finds just the one sent here.
    fake().reset();
    auto r = chat(c.kind, c.model, c.messages, c.parameters);
    ASSERT_TRUE(r.ok()) << c.kind << " " << c.parameters << ": " << r.error();
    auto req = only_request();
    EXPECT_EQ(req.method, "POST") << c.kind;
    EXPECT_EQ(req.path, c.path) << c.kind << " " << c.model;
    EXPECT_EQ(req.query, c.query) << c.kind;
    EXPECT_EQ(req.body, c.body) << c.kind << " " << c.parameters;
    EXPECT_EQ(req.header("content-type"), "application/json") << c.kind;
    // The three are host, content-type and content-length. Counting them catches an additional
    // header that the table does not name.
    EXPECT_EQ(req.headers.size(), c.headers.size() + 3) << c.kind << " " << fake().requests_json().dump();
    for (const auto& [name, value] : c.headers) EXPECT_EQ(req.header(name), value) << c.kind << " " << name;
  }
}

TEST_F(ChatTest, DefaultFakeRepliesEchoTheModelAndLastUserMessage) {
  for (const char* kind : {"openai", "xai", "anthropic", "google", "cohere"}) {
    // Two user messages, so the echoed "last" shows that their order survived the conversion to
    // the family's format.
    auto r = chat(kind, "m-1", R"([{"role":"user","content":"first"},{"role":"user","content":"last"}])", "{}");
    ASSERT_TRUE(r.ok()) << kind << ": " << r.error();
    EXPECT_EQ(r->text, "echo from m-1: last") << kind;
    EXPECT_FALSE(r->fal_raw_json.has_value()) << kind;
    // The member is missing from the JSON for these kinds, not present with a null value.
    EXPECT_EQ(provider_http::to_json(*r).count("fal_raw_json"), 0u) << kind;
  }
}

TEST_F(ChatTest, ReplyTextExtraction) {
  struct Case {
    const char* kind;
    const char* path;
    const char* reply;
    const char* text;
  };
  // OpenAI parts are joined directly, and the choice's own "text" is used when the content is null
  // or has no text part. Anthropic and Google parts are joined by newlines, Cohere parts directly.
  // Parts of another type are skipped even if they have a "text" member, as with "tool_use" and
  // "thinking". Only Google's first candidate counts, so "z" does not appear.
  const Case cases[] = {
      {"openai", "/oa/v1/chat/completions", R"({"choices":[{"message":{"content":"plain"}}]})", "plain"},
      {"openai", "/oa/v1/chat/completions",
       R"({"choices":[{"message":{"content":[{"type":"text","text":"a"},{"type":"image_url"},{"text":"b"}]}}]})", "ab"},
      {"openai", "/oa/v1/chat/completions", R"({"choices":[{"message":{"content":null},"text":"c"}]})", "c"},
      {"openai", "/oa/v1/chat/completions", R"({"choices":[{"message":{"content":[{"x":1}]},"text":"d"}]})", "d"},
      {"openai", "/oa/v1/chat/completions", R"({"id":"no choices"})", ""},
      {"openai", "/oa/v1/chat/completions", R"({"choices":[]})", ""},
      {"anthropic", "/an/v1/messages",
       R"({"content":[{"type":"text","text":"Hel"},{"type":"tool_use","text":"x"},{"type":"text","text":"lo"}]})",
       "Hel\nlo"},
      {"anthropic", "/an/v1/messages", R"({"content":"text"})", ""},
      {"google", "/gm/v1beta/models/g:generateContent",
       R"({"candidates":[{"content":{"parts":[{"text":"a"},{"inline":1},{"text":"b"}]}},{"content":{"parts":[{"text":"z"}]}}]})",
       "a\nb"},
      {"google", "/gm/v1beta/models/g:generateContent", R"({"candidates":[]})", ""},
      {"cohere", "/co/v2/chat",
       R"({"message":{"content":[{"type":"text","text":"Hel"},{"type":"thinking","text":"x"},{"type":"text","text":"lo"}]}})",
       "Hello"},
      {"cohere", "/co/v2/chat", R"({"text":"v1 shape"})", ""},
  };
  for (const auto& c : cases) {
    fake().reset();
    respond("POST", c.path, 200, c.reply);
    // The model is "g" for every kind because it is part of the Google path in the table; the
    // other paths do not contain the model.
    auto r = chat(c.kind, "g", "[]", "{}");
    // A reply without usable text is still a success with an empty text, not an error.
    ASSERT_TRUE(r.ok()) << c.reply << ": " << r.error();
    EXPECT_EQ(r->text, c.text) << c.reply;
  }
}

TEST_F(ChatTest, DefaultFakeRepliesCarryTokenUsage) {
  // Input and output differ in every row, so counts that were swapped would be noticed.
  const std::tuple<const char*, std::uint64_t, std::uint64_t> cases[] = {
      {"openai", 5, 7}, {"mistral", 5, 7}, {"anthropic", 5, 7}, {"google", 5, 7}, {"cohere", 11, 7}};
  for (auto [kind, in, out] : cases) {
    auto r = chat(kind, "m", R"([{"role":"user","content":"x"}])", "{}");
    ASSERT_TRUE(r.ok()) << kind << ": " << r.error();
    ASSERT_TRUE(r->usage.has_value()) << kind;
    EXPECT_EQ(r->usage->input, in) << kind;
    EXPECT_EQ(r->usage->output, out) << kind;
    // Compares the whole usage object, so a further member or another spelling of the names would
    // fail too.
    EXPECT_EQ(provider_http::to_json(*r)["usage"],
              json::parse("{\"inputTokens\":" + std::to_string(in) + ",\"outputTokens\":" + std::to_string(out) + "}"))
        << kind;
  }
}

TEST_F(ChatTest, UsageFromEachFamilysDocumentedFields) {
  struct Case {
    const char* kind;
    const char* path;
    const char* reply;
    const char* usage;  // the result's usage member, or "absent"
  };
  // OpenAI usage needs both counts as non-negative numbers: a missing, negative or quoted one
  // drops the usage, while 3.0 reads as 3 and 0 is valid. Google may omit the output count, which
  // then reads as 0. Cohere prefers "tokens" to "billed_units", so 70 is taken and not 5. A
  // "tokens" object with only one count gives no usage.
  const Case cases[] = {
      {"openai", "/oa/v1/chat/completions",
       R"({"choices":[],"usage":{"prompt_tokens":35,"completion_tokens":128,"total_tokens":163}})",
       R"({"inputTokens":35,"outputTokens":128})"},
      {"openai", "/oa/v1/chat/completions", R"({"choices":[]})", "absent"},
      {"openai", "/oa/v1/chat/completions", R"({"choices":[],"usage":null})", "absent"},
      {"openai", "/oa/v1/chat/completions", R"({"choices":[],"usage":{"prompt_tokens":3}})", "absent"},
      {"openai", "/oa/v1/chat/completions", R"({"choices":[],"usage":{"prompt_tokens":-1,"completion_tokens":2}})",
       "absent"},
      {"openai", "/oa/v1/chat/completions", R"({"choices":[],"usage":{"prompt_tokens":"3","completion_tokens":2}})",
       "absent"},
      {"openai", "/oa/v1/chat/completions", R"({"choices":[],"usage":{"prompt_tokens":3.0,"completion_tokens":0}})",
       R"({"inputTokens":3,"outputTokens":0})"},
      {"anthropic", "/an/v1/messages", R"({"content":[],"usage":{"input_tokens":12,"output_tokens":40}})",
       R"({"inputTokens":12,"outputTokens":40})"},
      {"anthropic", "/an/v1/messages", R"({"content":[],"usage":{"prompt_tokens":12,"completion_tokens":40}})",
       "absent"},
      {"google", "/gm/v1beta/models/g:generateContent",
       R"({"candidates":[],"usageMetadata":{"promptTokenCount":9,"candidatesTokenCount":21,"totalTokenCount":30}})",
       R"({"inputTokens":9,"outputTokens":21})"},
      {"google", "/gm/v1beta/models/g:generateContent", R"({"candidates":[],"usageMetadata":{"promptTokenCount":9}})",
       R"({"inputTokens":9,"outputTokens":0})"},
      {"google", "/gm/v1beta/models/g:generateContent", R"({"candidates":[]})", "absent"},
      {"cohere", "/co/v2/chat",
       R"({"message":{},"usage":{"billed_units":{"input_tokens":5,"output_tokens":7},"tokens":{"input_tokens":70,"output_tokens":7}}})",
       R"({"inputTokens":70,"outputTokens":7})"},
      {"cohere", "/co/v2/chat", R"({"message":{},"usage":{"billed_units":{"input_tokens":5,"output_tokens":8}}})",
       R"({"inputTokens":5,"outputTokens":8})"},
      {"cohere", "/co/v2/chat", R"({"message":{},"usage":{"tokens":{"input_tokens":5}}})", "absent"},
      {"cohere", "/co/v2/chat", R"({"message":{}})", "absent"},
  };
  for (const auto& c : cases) {
    fake().reset();
    respond("POST", c.path, 200, c.reply);
    auto r = chat(c.kind, "g", "[]", "{}");
    ASSERT_TRUE(r.ok()) << c.reply << ": " << r.error();
    // Tested through the JSON form, because "absent" means that the member is left out there.
    json out = provider_http::to_json(*r);
    // The conversion to std::string matters: comparing two const char pointers with == would
    // compare addresses, not text.
    if (std::string(c.usage) == "absent") {
      EXPECT_EQ(out.count("usage"), 0u) << c.reply;
    } else {
      EXPECT_EQ(out["usage"], json::parse(c.usage)) << c.reply;
    }
  }
}

TEST(AnthropicMaxTokens, Conversion) {
  // Fractions are cut off and negative values become 0. A value that is not a number gives the
  // default of 4096. max_tokens decides whenever it is present, so a null there gives 4096 even
  // though maxTokens says 512. 1e30 is held at the largest 64-bit value, since converting a double
  // outside the range is undefined in C++. That largest value itself must come through exactly,
  // which a detour through double would not allow.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {R"({"max_tokens":1000.7})", 1000},
      {R"({"max_tokens":-5})", 0},
      {R"({"max_tokens":-0.5})", 0},
      {R"({"max_tokens":"800"})", 4096},
      {R"({"maxTokens":512})", 512},
      {R"({"max_tokens":100,"maxTokens":512})", 100},
      {R"({"max_tokens":null,"maxTokens":512})", 4096},
      {R"({"max_tokens":1e30})", 18446744073709551615ull},
      {R"({"max_tokens":18446744073709551615})", 18446744073709551615ull},
      {R"({})", 4096},
      {R"(null)", 4096},
  };
  for (auto [params, expected] : cases) {
    EXPECT_EQ(provider_http::anthropic_max_tokens(json::parse(params)), expected) << params;
  }
}

TEST_F(ChatTest, FailureTexts) {
  respond("POST", "/oa/v1/chat/completions", 429, "slow down");
  // An empty body still leaves the colon and the space at the end of the message.
  respond("POST", "/an/v1/messages", 503, "");
  // Here the status is fine and the body is not, so the text names the decoding error and no
  // status.
  respond("POST", "/co/v2/chat", 200, "{not json");
  respond("POST", "/gm/v1beta/models/g:generateContent", 300, "choices");
  EXPECT_EQ(chat("openai", "g", "[]", "{}").error(), "chat failed (429 Too Many Requests): slow down");
  EXPECT_EQ(chat("anthropic", "g", "[]", "{}").error(), "chat failed (503 Service Unavailable): ");
  EXPECT_EQ(chat("google", "g", "[]", "{}").error(), "chat failed (300 Multiple Choices): choices");
  EXPECT_THAT(chat("cohere", "g", "[]", "{}").error(), ::testing::StartsWith("error decoding response body: "));

  const std::string key_message = "API key is required. Add a key in Providers and save.";
  EXPECT_EQ(chat("openai", "g", "[]", "{}", std::nullopt).error(), key_message);
  // An empty key is treated like no key at all, and for "fal" with the same wording as for
  // "openai".
  EXPECT_EQ(chat("fal", "g", "[]", "{}", "").error(), key_message);
  // Kinds are matched with their exact case. This call has no key either, so the answer also shows
  // that the kind is checked before the key.
  EXPECT_THAT(chat("OpenAI", "g", "[]", "{}", std::nullopt).error(),
              ::testing::StartsWith("Unknown provider kind 'OpenAI'. Use: "));
}

TEST_F(ChatTest, StatusesFrom200To299AreSuccesses) {
  // Takes both edges of the range from each side: 199 and 300 fail, 200 and 299 pass.
  const std::pair<int, bool> cases[] = {{200, true}, {299, true}, {199, false}, {300, false}, {400, false}};
  for (auto [status, ok] : cases) {
    fake().reset();
    // An empty object is valid JSON that merely yields no text, so the status alone decides the
    // outcome.
    respond("POST", "/oa/v1/chat/completions", status, "{}");
    auto r = chat("openai", "g", "[]", "{}");
    EXPECT_EQ(r.ok(), ok) << status;
  }
}

TEST_F(ChatTest, GeminiTransportFailureDoesNotShowTheKey) {
  fakes::Script s;
  s.path = "/gm/v1beta/models/g:generateContent";
  // The fake breaks the connection instead of answering, so the error comes from the transport,
  // whose text quotes the address. For Google that address holds the key.
  s.reset = true;
  fake().script(s);
  // The space and the slash make the encoded key differ from the plain one, so the checks below
  // look for both "sk%20live" and "sk live".
  auto r = chat("google", "g", "[]", "{}", "sk live/key");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), ::testing::Not(::testing::HasSubstr("sk%20live")));
  EXPECT_THAT(r.error(), ::testing::Not(::testing::HasSubstr("sk live")));
  // The parameter name stays and only its value is replaced, so the message still shows which
  // address failed.
  EXPECT_THAT(r.error(), ::testing::HasSubstr("key=REDACTED"));
}

TEST_F(ChatTest, LatencyIsMeasuredToTheHeaders) {
  fakes::Script s;
  s.path = "/oa/v1/chat/completions";
  // The fake waits this long before it answers, which sets a floor for the measured time.
  s.delay_ms = 120;
  s.body = R"({"choices":[{"message":{"content":"late"}}]})";
  fake().script(s);
  auto r = chat("openai", "g", "[]", "{}");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->text, "late");
  // Only a lower bound is checked; an upper one would depend on how busy the machine is.
  EXPECT_GE(r->latency_ms, 120u);
}

}  // namespace
}  // namespace lumora::testing

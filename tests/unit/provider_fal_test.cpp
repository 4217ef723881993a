// fal.ai media runs: prompt, body flattening, media remapping, reply lines,
// and the run itself against the fake.

#include "provider_http/fal_run.h"

#include <gmock/gmock.h>

#include "provider_test_support.h"

namespace lumora::testing {
namespace {

using provider_http::ChatInput;

// String contents of user messages are joined by a blank line, so A and C give "A\n\nC" while
// system and assistant text is left out. If no user message supplies a string, the last message
// decides: X alone gives X, but X followed by a message whose content is 7 gives an empty prompt.
// Roles are case-sensitive, so "User" is not a user message and its text arrives through that
// second rule.
TEST(FalPrompt, FromMessages) {
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"role":"system","content":"S"},{"role":"user","content":"A"},{"role":"assistant","content":"B"},
          {"role":"user","content":"C"}])", "A\n\nC"},
      {R"([{"role":"assistant","content":"X"}])", "X"},
      {R"([{"role":"user","content":[{"type":"text","text":"t"}]}])", ""},
      {R"([{"role":"user","content":"A"},{"role":"assistant","content":5}])", "A"},
      {R"([{"role":"assistant","content":"X"},{"role":"system","content":7}])", ""},
      {R"([{"role":"User","content":"no"}])", "no"},
      {R"([])", ""},
  };
  for (auto [messages, prompt] : cases) {
    EXPECT_EQ(provider_http::messages_to_fal_prompt(json::parse(messages)), prompt) << messages;
  }
}

TEST(FalRequest, BodyAndAddress) {
  struct Case {
    const char* model;
    const char* parameters;
    const char* url_tail;
    // Compared as text, so member order counts; the expected bodies list their members
    // alphabetically.
    const char* body;
  };
  // Members of an input object, even one nested in another, move to the top level, and outer
  // values win: steps 8 beats the inner steps 4. The prompt from the messages replaces an old one,
  // and model and messages are dropped. For paths ending in edit or image-to-image, in either
  // case, images and image end up in image_urls: ["u1","u2"] plus u3 gives three entries. An
  // images value replaces an existing image_urls, whereas image is appended. Parameters that are
  // not an object count as empty, and spaces and slashes around the model are trimmed.
  const Case cases[] = {
      {"owner/model", R"({"input":{"image_url":"data:image/png;base64,AA","prompt":"old"},"seed":3})", "owner/model",
       R"({"image_url":"data:image/png;base64,AA","prompt":"P","seed":3})"},
      {"owner/model", R"({"seed":2,"input":{"seed":1},"model":"m","messages":[]})", "owner/model",
       R"({"prompt":"P","seed":2})"},
      {"owner/model", R"({"input":{"input":{"strength":0.5,"steps":4}},"steps":8})", "owner/model",
       R"({"prompt":"P","steps":8,"strength":0.5})"},
      {"owner/model", R"({"input":{"input":"text"}})", "owner/model", R"({"input":"text","prompt":"P"})"},
      {"owner/model", R"({"input":"text"})", "owner/model", R"({"prompt":"P"})"},
      {"owner/model", R"({"input":{"input":{"input":{"deep":true}}}})", "owner/model",
       R"({"deep":true,"prompt":"P"})"},
      {"owner/model/edit", R"({"image":"data:a"})", "owner/model/edit", R"({"image_urls":["data:a"],"prompt":"P"})"},
      {"OWNER/Model/Image-To-Image", R"({"image":"data:a"})", "OWNER/Model/Image-To-Image",
       R"({"image_urls":["data:a"],"prompt":"P"})"},
      {"owner/text-to-image", R"({"image":"data:a"})", "owner/text-to-image", R"({"image":"data:a","prompt":"P"})"},
      {"o/edit", R"({"images":["u1","u2"],"image":"u3"})", "o/edit", R"({"image_urls":["u1","u2","u3"],"prompt":"P"})"},
      {"o/edit", R"({"image_urls":"u1","image":"u2"})", "o/edit", R"({"image_urls":["u1","u2"],"prompt":"P"})"},
      {"o/edit", R"({"image_urls":["old"],"images":"u"})", "o/edit", R"({"image_urls":"u","prompt":"P"})"},
      {" /owner/model ", "null", "owner/model", R"({"prompt":"P"})"},
      {"//a/b", "[]", "a/b", R"({"prompt":"P"})"},
  };
  // Nothing is sent in this test; the base address just has to reappear at the front of the built
  // url.
  BuildSettings s = fake_settings("http://127.0.0.1:9");
  for (const auto& c : cases) {
    ChatInput in{c.model, json::parse(R"([{"role":"user","content":"P"}])"), json::parse(c.parameters)};
    auto r = provider_http::fal_request(s, in);
    ASSERT_TRUE(r.ok()) << c.parameters;
    EXPECT_EQ(r->url, "http://127.0.0.1:9/fal-run/" + std::string(c.url_tail)) << c.model;
    EXPECT_EQ(json_text::to_text(r->body), c.body) << c.model << " " << c.parameters;
  }
}

TEST(FalOutput, LinesFromTheReply) {
  const std::string long_text(5000, 'x');
  // With 3,999 one-byte letters, the accented character fills bytes 4,000 and 4,001. Cutting at
  // exactly 4,000 bytes would split it and leave invalid UTF-8, so the expected text stops at
  // 3,999.
  std::string accented(3999, 'a');
  accented += "\xC3\xA9tail";  // the 4,000th byte starts a two-byte character
  // Collected lines are sorted and duplicates merged; if nothing usable is found, the whole reply
  // is printed with two-space indentation. A data, output or result member takes over from the top
  // level, even when it is null, and data goes before output, output before result. Links need an
  // http, https or data scheme, so the ftp one is ignored. Base64 data is shortened before
  // duplicates are merged, which is why two different PNG images leave one line. Members such as
  // video, audio and other are not searched, so their links do not appear.
  const std::pair<json, std::string> cases[] = {
      {json::parse(R"({"images":[{"url":"https://x/1.png"},{"url":"https://x/1.png"}]})"), "url: https://x/1.png"},
      {json::parse(R"({"images":[{"url":"ftp://x/1.png"}],"seed":1})"),
       "{\n  \"images\": [\n    {\n      \"url\": \"ftp://x/1.png\"\n    }\n  ],\n  \"seed\": 1\n}"},
      {json::parse(R"({"video":{"url":"https://x/v.mp4"}})"),
       "{\n  \"video\": {\n    \"url\": \"https://x/v.mp4\"\n  }\n}"},
      {json::parse(R"({"data":null,"text":"ignored"})"), "{\n  \"data\": null,\n  \"text\": \"ignored\"\n}"},
      {json::parse(R"({"data":{"text":"b"},"output":{"text":"no"}})"), "b"},
      {json::parse(R"({"output":[{"content":"z"},{"caption":"a"}],"result":"no"})"), "a\nz"},
      {json::parse(R"({"result":{"message":"  "},"description":"outside"})"),
       "{\n  \"description\": \"outside\",\n  \"result\": {\n    \"message\": \"  \"\n  }\n}"},
      {json::parse(R"({"text":"t","image_url":"data:x","video_url":"http://v","href":5,"files":[{"file_url":"https://f"}],
                      "audios":[{"audio_url":"https://a"}],"other":[{"url":"https://no"}]})"),
       "audio_url: https://a\nfile_url: https://f\nimage_url: data:x\nt\nvideo_url: http://v"},
      {json::parse(R"({"images":[{"url":"data:image/png;base64,iVBORw0KGgo="},{"url":"data:image/png;base64,QUJD"}],
                      "audio":{"audio_url":"data:audio/mpeg;base64,SUQz"},"outputs":["data:image/webp;base64,UklG"]})"),
       "data:image/webp;base64,\u2026\nurl: data:image/png;base64,\u2026"},
      {json{{"description", long_text}}, std::string(4000, 'x') + "\u2026"},
      {json{{"description", accented}}, std::string(3999, 'a') + "\u2026"},
  };
  for (const auto& [reply, text] : cases) EXPECT_EQ(provider_http::format_fal_output(reply), text) << reply.dump();
}

TEST(FalOutput, IgnoresValuesNestedDeeperThanTwelveLevels) {
  // nested(2) gives [["deep"]]. json::array is spelled out because brace-initialising a json from
  // a single json value may copy it instead of wrapping it.
  auto nested = [](int levels) {
    json v = "deep";
    for (int i = 0; i < levels; ++i) v = json::array({v});
    return v;
  };
  std::vector<std::string> lines;
  // Counting starts at 0 for the outermost array, so twelve arrays put the string at depth 12, the
  // last one still read. The limit also bounds the recursion on a deeply nested reply.
  provider_http::collect_fal_lines(nested(12), lines, 0);
  EXPECT_EQ(lines, std::vector<std::string>{"deep"});
  // The function fills the caller's vector, so the line from the first call has to go before the
  // empty check means anything.
  lines.clear();
  provider_http::collect_fal_lines(nested(13), lines, 0);
  EXPECT_TRUE(lines.empty());
}

class FalRunTest : public FakeProviderTest {
 protected:
  // Goes through chat_for_kind rather than calling the fal code directly, so the choice by kind is
  // tested too.
  Result<provider_http::ChatCompletionResult> run(const char* model, const char* messages, const char* params) {
    ChatInput in{model, json::parse(messages), json::parse(params)};
    return provider_http::chat_for_kind(client(), settings(), "fal", in, std::string("fal-key"));
  }
};

TEST_F(FalRunTest, RunsTheEndpointAndKeepsTheRawReply) {
  auto r = run("fal-ai/flux/dev", R"([{"role":"user","content":"a red fox"}])", R"({"seed":5})");
  ASSERT_TRUE(r.ok()) << r.error();
  auto req = only_request();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/fal-run/fal-ai/flux/dev");
  // The scheme word is Key, where the OpenAI-style families send Bearer.
  EXPECT_EQ(req.header("authorization"), "Key fal-key");
  EXPECT_EQ(req.header("content-type"), "application/json");
  // The model travels in the path and the messages become the prompt, so neither appears in the
  // body.
  EXPECT_EQ(req.body, R"({"prompt":"a red fox","seed":5})");
  // The file name in the fake's reply is the model id with slashes turned into underscores; the
  // "url: " label comes from the output formatting.
  EXPECT_EQ(r->text, "url: " + origin() + "/files/fal/fal-ai_flux_dev.png");
  ASSERT_TRUE(r->fal_raw_json.has_value());
  // The text above holds just the link, so finding the prompt here shows that the raw reply was
  // kept beside it.
  EXPECT_EQ(json::parse(*r->fal_raw_json)["prompt"], "a red fox");
  EXPECT_TRUE(provider_http::to_json(*r).contains("fal_raw_json"));
}

TEST_F(FalRunTest, FailureTexts) {
  // One reply fails by status and the other has status 200 but no JSON body, so the two reach
  // different error paths.
  respond("POST", "/fal-run/bad/status", 422, R"({"detail":"nope"})");
  respond("POST", "/fal-run/bad/json", 200, "<html>");
  EXPECT_EQ(run("bad/status", R"([{"role":"user","content":"x"}])", "{}").error(),
            R"(fal request failed (422 Unprocessable Entity): {"detail":"nope"})");
  // Just the start is fixed, since the rest is the JSON parser's own wording.
  EXPECT_THAT(run("bad/json", R"([{"role":"user","content":"x"}])", "{}").error(),
              ::testing::StartsWith("Invalid JSON: "));
  // Clears the two requests recorded above, so the final check speaks for the empty prompts alone:
  // they must be refused before anything is sent.
  fake().reset();
  EXPECT_EQ(run("a/b", R"([{"role":"user","content":"   "}])", "{}").error(), "Prompt is empty.");
  EXPECT_EQ(run("a/b", R"([{"role":"user","content":[{"text":"t"}]}])", "{}").error(), "Prompt is empty.");
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(FalRunTest, RefusesARunBaseThatIsNotHttp) {
  for (const char* base : {"ftp://127.0.0.1/", "file:///tmp/"}) {
    BuildSettings s = settings();
    // Prompt, model and key are all usable, which leaves the scheme of the base address as the
    // reason for the refusal.
    s.falRunBase = base;
    ChatInput in{"a/b", json::parse(R"([{"role":"user","content":"x"}])"), json::object()};
    auto r = provider_http::chat_for_kind(client(), s, "fal", in, std::string("k"));
    ASSERT_FALSE(r.ok()) << base;
    EXPECT_THAT(r.error(), ::testing::HasSubstr("only http and https")) << base;
  }
}

}  // namespace
}  // namespace lumora::testing

// Model catalogues against the fake providers: the request each family
// sends, the rows it makes of the reply, filters, paging and failures.

#include "provider_http/model_listing.h"

#include <gmock/gmock.h>

#include "provider_test_support.h"

namespace lumora::testing {
namespace {

using provider_http::fetch_models_for_kind;

class ListingTest : public FakeProviderTest {
 protected:
  // Rows are turned into JSON so that a test can compare a whole list at once, and so that
  // optional members left out of the output count as a difference. A failure passes its error on
  // unchanged.
  Result<json> list(std::string_view kind, std::optional<std::string> key = "sk-test") {
    auto rows = fetch_models_for_kind(client(), settings(), kind, key);
    if (!rows) return std::move(rows).take_error();
    json out = json::array();
    for (const auto& r : *rows) out.push_back(provider_http::to_json(r));
    return out;
  }
};

// One family's expectations. The path is used twice, to script the fake's reply and to check where
// the request went.
struct FamilyCase {
  const char* kind;
  const char* path;
  // For google this is where the key travels; the other families send it in a header.
  const char* query;
  std::vector<std::pair<std::string, std::string>> headers;  // expected, besides host
  const char* reply;
  const char* rows;
};

TEST_F(ListingTest, EachFamilySendsItsRequestAndReadsItsRows) {
  // A row needs a non-empty string id, so the entries with "", 5 or no id vanish. A missing or
  // non-string name falls back to the id, as for m2 and m3.
  const char* openai_reply = R"({"data":[{"id":"m1","name":"Model One"},{"id":"m2"},{"id":""},{"id":5},{"name":"x"},
                                          {"id":"m3","name":7}]})";
  const char* openai_rows = R"([{"id":"m1","name":"Model One"},{"id":"m2","name":"m2"},{"id":"m3","name":"m3"}])";
  // Each reply mixes good rows with malformed ones. Anthropic's c3 has a display_name of the wrong
  // type and falls back to the id, not to name, and its has_more does not cause a second request.
  // Google rows need the models/ prefix, which is stripped repeatedly: models/models/x becomes x,
  // and a name left empty is dropped. Cohere drops a row whose endpoints list lacks chat but keeps
  // one whose endpoints are missing or not a list. Fal keeps the category as received, and without
  // a string category it reports no capabilities.
  const std::vector<FamilyCase> cases = {
      {"openai", "/oa/v1/models", "", {{"authorization", "Bearer sk-test"}}, openai_reply, openai_rows},
      {"openrouter", "/or/api/v1/models", "", {{"authorization", "Bearer sk-test"}}, openai_reply, openai_rows},
      {"xai", "/xai/v1/models", "", {{"authorization", "Bearer sk-test"}}, openai_reply, openai_rows},
      {"deepseek", "/ds/v1/models", "", {{"authorization", "Bearer sk-test"}}, openai_reply, openai_rows},
      {"mistral", "/mi/v1/models", "", {{"authorization", "Bearer sk-test"}}, openai_reply, openai_rows},
      {" groq\t", "/groq/openai/v1/models", "", {{"authorization", "Bearer sk-test"}}, openai_reply, openai_rows},
      {"anthropic", "/an/v1/models", "", {{"x-api-key", "sk-test"}, {"anthropic-version", "2023-06-01"}},
       R"({"data":[{"id":"c1","display_name":"Claude One","name":"ignored"},{"id":"c2","name":"Named"},
                   {"id":"c3","display_name":5,"name":"not used"},{"id":""}],"has_more":true})",
       R"([{"id":"c1","name":"Claude One"},{"id":"c2","name":"Named"},{"id":"c3","name":"c3"}])"},
      {"google", "/gm/v1beta/models", "key=sk-test", {},
       R"({"models":[{"name":"models/gemini-x","displayName":"Gemini X"},{"name":"tunedModels/abc"},{"name":"models"},
                     {"name":"models/models/x"},{"name":"models/"},{"name":"models/models/"},{"displayName":"n"}]})",
       R"([{"id":"gemini-x","name":"Gemini X"},{"id":"x","name":"x"}])"},
      {"cohere", "/co/v1/models", "page_size=200", {{"authorization", "Bearer sk-test"}},
       R"({"models":[{"name":"embed-only","endpoints":["embed"]},{"name":"both","endpoints":["embed","chat"]},
                     {"name":"no-endpoints"},{"name":"odd","endpoints":"chat"},{"name":"","endpoints":["chat"]}]})",
       R"([{"id":"both","name":"both"},{"id":"no-endpoints","name":"no-endpoints"},{"id":"odd","name":"odd"}])"},
      {"fal", "/fal/v1/models", "limit=100&status=active", {{"authorization", "Key sk-test"}},
       R"({"models":[{"endpoint_id":" fal-ai/flux ","metadata":{"display_name":"Flux","category":" Text-To-Image "}},
                     {"endpoint_id":5,"id":"skipped"},{"id":"plain"},{"modelId":"m","metadata":{"category":"image"}},
                     {"model_id":"e","metadata":{"category":""}},{"endpointId":"n","metadata":"x"}],"has_more":false})",
       R"([{"id":"fal-ai/flux","name":"Flux","category":" Text-To-Image ","capabilities":{"modality":"image",
             "output_text":false,"output_image":true,"output_video":false,"output_audio":false,
             "accepts_file_input":false,"accepts_image_input":false,"streaming_capable":false}},
           {"id":"plain","name":"plain"},
           {"id":"m","name":"m","category":"image","capabilities":{"modality":"other","output_text":false,
             "output_image":false,"output_video":false,"output_audio":false,"accepts_file_input":false,
             "accepts_image_input":false,"streaming_capable":false}},
           {"id":"e","name":"e","category":"","capabilities":{"modality":"unknown","output_text":false,
             "output_image":false,"output_video":false,"output_audio":false,"accepts_file_input":false,
             "accepts_image_input":false,"streaming_capable":false}},
           {"id":"n","name":"n"}])"},
  };
  for (const auto& c : cases) {
    // Clears the previous family's script and requests; only_request below depends on there being
    // a single one.
    fake().reset();
    respond("GET", c.path, 200, c.reply);
    auto rows = list(c.kind);
    ASSERT_TRUE(rows.ok()) << c.kind << ": " << rows.error();
    EXPECT_EQ(*rows, json::parse(c.rows)) << c.kind;
    auto req = only_request();
    EXPECT_EQ(req.method, "GET") << c.kind;
    EXPECT_EQ(req.path, c.path) << c.kind;
    EXPECT_EQ(req.query, c.query) << c.kind;
    EXPECT_EQ(req.body, "") << c.kind;
    // The extra one is the host header. Checking the count makes an unexpected header fail too,
    // such as a google key sent in a header as well as in the query.
    EXPECT_EQ(req.headers.size(), c.headers.size() + 1) << c.kind << " " << fake().requests_json().dump();
    for (const auto& [name, value] : c.headers) EXPECT_EQ(req.header(name), value) << c.kind << " " << name;
  }
}

TEST_F(ListingTest, MissingListMembersGiveEmptyLists) {
  const std::pair<const char*, const char*> cases[] = {
      {"openai", "/oa/v1/models"}, {"anthropic", "/an/v1/models"}, {"google", "/gm/v1beta/models"},
      {"cohere", "/co/v1/models"}, {"fal", "/fal/v1/models"}};
  for (auto [kind, path] : cases) {
    fake().reset();
    // One reply serves all five families: data is an object and models is a string, so neither is
    // a list. A wrong type gives an empty result, not an error.
    respond("GET", path, 200, R"({"object":"list","data":{},"models":"none"})");
    auto rows = list(kind);
    ASSERT_TRUE(rows.ok()) << kind << ": " << rows.error();
    EXPECT_EQ(*rows, json::array()) << kind;
  }
}

TEST_F(ListingTest, KeyAndKindAreCheckedBeforeAnyRequest) {
  const std::string key_message = "API key is required for this provider. Add a key and save.";
  const std::string unknown = "'. Use: openai, openrouter, anthropic, google, fal, xai, deepseek, mistral, cohere, groq, perplexity, openai_compatible.";
  // The kind is checked before the key: Groq without a key reports the unknown kind. Perplexity
  // needs a key although its list is fixed. In the last case both quotes are already in the
  // literal, so substr(1) drops the one that opens the shared text.
  const std::tuple<const char*, std::optional<std::string>, std::string> cases[] = {
      {"openai", std::nullopt, key_message},
      {"perplexity", "", key_message},
      {"Groq", "k", "Unknown provider kind 'Groq" + unknown},
      {"Groq", std::nullopt, "Unknown provider kind 'Groq" + unknown},
      {"  ", "k", "Unknown provider kind ''" + unknown.substr(1)},
  };
  for (const auto& [kind, key, message] : cases) {
    auto rows = list(kind, key);
    ASSERT_FALSE(rows.ok()) << kind;
    EXPECT_EQ(rows.error(), message) << kind;
  }
  // Covers the whole loop: none of the refused calls may have reached the network.
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(ListingTest, PerplexityIsAFixedListWithoutRequest) {
  auto rows = list("perplexity");
  ASSERT_TRUE(rows.ok()) << rows.error();
  // The order of the models is part of the expectation, since arrays are compared position by
  // position.
  EXPECT_EQ(*rows, json::parse(R"([{"id":"sonar","name":"sonar"},{"id":"sonar-pro","name":"sonar-pro"},
      {"id":"sonar-reasoning","name":"sonar-reasoning"},{"id":"sonar-reasoning-pro","name":"sonar-reasoning-pro"},
      {"id":"sonar-deep-research","name":"sonar-deep-research"}])"));
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(ListingTest, FailuresCarryStatusAndBody) {
  respond("GET", "/oa/v1/models", 401, R"({"error":"bad key"})");
  // An empty body still leaves the colon and space at the end of the message, and fal errors carry
  // their own prefix.
  respond("GET", "/fal/v1/models", 503, "");
  respond("GET", "/an/v1/models", 200, "not json");
  EXPECT_EQ(list("openai").error(), R"(models request failed (401 Unauthorized): {"error":"bad key"})");
  EXPECT_EQ(list("fal").error(), "fal models request failed (503 Service Unavailable): ");
  // The status is 200, so this is a decoding failure and the message names no status.
  EXPECT_THAT(list("anthropic").error(), ::testing::StartsWith("error decoding response body: "));
}

TEST_F(ListingTest, FalPagesFollowTheCursorAndStop) {
  // more and cursor are pasted in as raw JSON, so a caller can pass a boolean, a quoted string or
  // null.
  auto page = [](const char* id, const char* more, const char* cursor) {
    return std::string(R"({"models":[{"endpoint_id":")") + id + R"("}],"has_more":)" + more +
           R"(,"next_cursor":)" + cursor + "}";
  };
  // Newest script wins, so the first page is scripted last.
  fakes::Script s;
  s.path = "/fal/v1/models";
  // Each script answers once and then gives way to the one added before it, so the pages come out
  // as a, b, c.
  s.times = 1;
  s.body = page("c", "true", "null");
  fake().script(s);
  // This cursor holds characters that need escaping in a query. The third request below must carry
  // cur%2F2%20%2B, with the space as %20 and not as a plus sign, which a server may read back as a
  // space.
  s.body = page("b", "true", R"("cur/2 +")");
  fake().script(s);
  s.body = page("a", "true", R"("cur1")");
  fake().script(s);
  auto rows = list("fal");
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(*rows, json::parse(R"([{"id":"a","name":"a"},{"id":"b","name":"b"},{"id":"c","name":"c"}])"));
  auto reqs = fake().requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].query, "limit=100&status=active");
  EXPECT_EQ(reqs[1].query, "limit=100&status=active&cursor=cur1");
  EXPECT_EQ(reqs[2].query, "limit=100&status=active&cursor=cur%2F2%20%2B");

  // Another page is fetched just when has_more is the boolean true and a cursor is present. The
  // first three cases each break one of these conditions and stop after one request; the last
  // never ends by itself, so the limit of ten applies.
  const std::pair<std::string, int> stops[] = {
      {page("x", R"("true")", R"("c")"), 1},  // has_more as a string
      {page("x", "true", "null"), 1},
      {page("x", "false", R"("c")"), 1},
      {page("x", "true", R"("c")"), 10},  // always more: ten requests at most
  };
  for (const auto& [body, requests] : stops) {
    fake().reset();
    respond("GET", "/fal/v1/models", 200, body);
    auto r = list("fal");
    ASSERT_TRUE(r.ok()) << body;
    // Each page holds one row with the same id x, so ten rows after ten requests also show that
    // repeated ids are not merged.
    EXPECT_EQ(r->size(), static_cast<std::size_t>(requests)) << body;
    EXPECT_EQ(fake().requests().size(), static_cast<std::size_t>(requests)) << body;
  }
}

// The script added last is used first and answers twice, then the failing one takes over. The
// listing therefore reads two good pages and gets status 500 on the third request, and the caller
// receives the error instead of the two rows already read.
TEST_F(ListingTest, AFailedFalPageDiscardsEarlierPages) {
  fakes::Script s;
  s.path = "/fal/v1/models";
  s.status = 500;
  s.body = "boom";
  fake().script(s);
  s.status = 200;
  s.times = 2;
  s.body = R"({"models":[{"id":"a"}],"has_more":true,"next_cursor":"n"})";
  fake().script(s);
  auto rows = list("fal");
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error(), "fal models request failed (500 Internal Server Error): boom");
  EXPECT_EQ(fake().requests().size(), 3u);
}

TEST(FalCapabilities, InferredFromTheCategory) {
  using C = provider_http::ModelCapabilities;
  // The flags are pointers to bool members, so each case names just what should be true; the
  // others keep their defaults.
  auto caps = [](const char* modality, std::initializer_list<bool C::*> flags) {
    C c;
    c.modality = modality;
    for (auto f : flags) c.*f = true;
    return c;
  };
  // Categories are trimmed and compared without regard to case. Blank gives unknown, while a
  // category that is not recognised gives other. The near misses matter: bare video and audio are
  // recognised but bare image is not, and "text to image" fails for want of hyphens. File input is
  // accepted for text-to-video and text-to-audio but not for text-to-image.
  const std::pair<const char*, C> cases[] = {
      {"", caps("unknown", {})},
      {"  ", caps("unknown", {})},
      {"chat", caps("text", {&C::output_text, &C::streaming_capable})},
      {"Text-Generation", caps("text", {&C::output_text, &C::streaming_capable})},
      {"multimodal", caps("text", {&C::output_text, &C::accepts_file_input, &C::streaming_capable})},
      {" text-to-image ", caps("image", {&C::output_image})},
      {"text-to-video", caps("video", {&C::output_video, &C::accepts_file_input})},
      {"text-to-audio", caps("audio", {&C::output_audio, &C::accepts_file_input})},
      {"image-to-image", caps("image", {&C::output_image, &C::accepts_file_input, &C::accepts_image_input})},
      {"IMAGE-TO-VIDEO", caps("video", {&C::output_video, &C::accepts_file_input, &C::accepts_image_input})},
      {"audio-to-audio", caps("audio", {&C::output_audio, &C::accepts_file_input})},
      {"video", caps("video", {&C::output_video})},
      {"audio", caps("audio", {&C::output_audio})},
      {"image", caps("other", {})},
      {"text to image", caps("other", {})},
  };
  for (const auto& [category, expected] : cases) {
    // Comparing the JSON forms needs no equality operator on the struct and prints both sides in
    // full when a case fails.
    EXPECT_EQ(provider_http::to_json(provider_http::infer_fal_capabilities(category)), provider_http::to_json(expected))
        << "'" << category << "'";
  }
}

TEST(FalEndpointId, FirstPresentMemberDecides) {
  // The first member present decides, even if its value is unusable: an endpoint_id of 5 or null
  // gives an empty id although id holds x. This is why such rows disappear from the listing
  // instead of showing up under another id. A value that is not an object also gives an empty id.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"endpoint_id":" a/b ","id":"x"})", "a/b"},
      {R"({"endpointId":"c","model_id":"x"})", "c"},
      {R"({"model_id":"d","modelId":"x"})", "d"},
      {R"({"modelId":"e","id":"x"})", "e"},
      {R"({"id":"f"})", "f"},
      {R"({"endpoint_id":5,"id":"x"})", ""},
      {R"({"endpoint_id":null,"id":"x"})", ""},
      {R"({"name":"x"})", ""},
      {R"("text")", ""},
  };
  for (auto [element, id] : cases) EXPECT_EQ(provider_http::extract_fal_endpoint_id(json::parse(element)), id) << element;
}

TEST_F(ListingTest, OpenRouterPricesBecomeUsdPerMillionTokensWhenBothAreUsable) {
  // Prices arrive as strings per token and are multiplied by a million: 0.000003 becomes 3.0 and
  // 0.000015 becomes 15.0. Zero is a valid price, as in b. If either price is negative, missing or
  // not entirely a number, like 0.1x, both are left out, but the model itself stays in the list.
  respond("GET", "/or/api/v1/models", 200, R"({"data":[
      {"id":"a","pricing":{"prompt":"0.000003","completion":"0.000015"}},
      {"id":"b","pricing":{"prompt":"0","completion":"0.0000006"}},
      {"id":"c","pricing":{"prompt":"-1","completion":"-1"}},
      {"id":"d","pricing":{"prompt":"0.000001"}},
      {"id":"e","pricing":{"prompt":"free","completion":"0.1x"}},
      {"id":"f","pricing":"n/a"},
      {"id":"g"}]})");
  auto rows = list("openrouter");
  ASSERT_TRUE(rows.ok()) << rows.error();
  // Numbers are compared exactly, so the scaled price of b has to equal the parsed 0.6 with no
  // rounding difference.
  EXPECT_EQ(*rows, json::parse(R"([
      {"id":"a","name":"a","inputPricePerMTok":3.0,"outputPricePerMTok":15.0},
      {"id":"b","name":"b","inputPricePerMTok":0.0,"outputPricePerMTok":0.6},
      {"id":"c","name":"c"},{"id":"d","name":"d"},{"id":"e","name":"e"},{"id":"f","name":"f"},{"id":"g","name":"g"}])"));
}

}  // namespace
}  // namespace lumora::testing

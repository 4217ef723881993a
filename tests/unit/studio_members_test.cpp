// The studio's own parameter members (evaluator rules, the three spellings of
// the reasoning effort) against the fake providers: what each family really
// receives, and that a strict provider accepts the run.

#include <gmock/gmock.h>

#include "provider_http/chat.h"
#include "provider_http/fal_run.h"
#include "provider_test_support.h"

namespace lumora::testing {
namespace {

using provider_http::chat_for_kind;
using provider_http::ChatInput;

// What the studio writes for a run with one evaluator rule and effort "high".
const char* kStudioParameters =
    R"({"evaluators":[{"name":"has hi","mode":"contains","text":"hi"}],"reasoningEffort":"high",)"
    R"("reasoning_effort":"high","reasoning":{"effort":"high"},"temperature":0.3,"seed":7})";

class StudioMembersTest : public FakeProviderTest {
 protected:
  // Sends a single user message "hi" to model "m-1", so that differences between two request
  // bodies come from the kind and the parameters alone.
  Result<provider_http::ChatCompletionResult> chat(std::string_view kind, const char* parameters) {
    ChatInput in{"m-1", json::parse(R"([{"role":"user","content":"hi"}])"), json::parse(parameters)};
    return chat_for_kind(client(), settings(), kind, in, std::string("sk-test"));
  }
};

TEST_F(StudioMembersTest, EachFamilyReceivesOnlyWhatItKnows) {
  // Bodies are compared as text with sorted members. This piece runs from "messages" to "model",
  // so "custom" has to be placed before it, and "reasoning_effort", "seed" and "temperature" after
  // it.
  const std::string msgs = R"("messages":[{"content":"hi","role":"user"}],"model":"m-1")";
  // The evaluators are gone and the three spellings of the effort have become a single flat
  // member.
  const std::string effort_body = "{" + msgs + R"(,"reasoning_effort":"high","seed":7,"temperature":0.3})";
  // The effort follows the kind. Most take the flat member, and OpenRouter takes it inside
  // "reasoning", where "low" joins a typed max_tokens of 100. An object holding nothing but the
  // effort is folded into the flat member for groq, but one with a summary is kept for openai and
  // the flat member is added beside it.
  struct Case {
    const char* kind;
    const char* parameters;
    std::string body;
  };
  // Cohere loses the effort when it stands alone, keeps an object that also has a budget, and gets
  // top_p as "p". Anthropic and Google lose the seed; Anthropic gains max_tokens 4096, and Google
  // has the temperature under generationConfig. For fal the members of "input" move to the top
  // level without evaluators and effort, while a "reasoning" that is just true is not the studio's
  // object and stays.
  const Case cases[] = {
      {"openai", kStudioParameters, effort_body},
      {"xai", kStudioParameters, effort_body},
      {"deepseek", kStudioParameters, effort_body},
      {"mistral", kStudioParameters, effort_body},
      {"groq", kStudioParameters, effort_body},
      {"perplexity", kStudioParameters, effort_body},
      {"openrouter", kStudioParameters, "{" + msgs + R"(,"reasoning":{"effort":"high"},"seed":7,"temperature":0.3})"},
      // Only the studio's own spelling: each kind still gets the effort in its own.
      {"openai", R"({"reasoningEffort":"low"})", "{" + msgs + R"(,"reasoning_effort":"low"})"},
      {"openrouter", R"({"reasoningEffort":"low"})", "{" + msgs + R"(,"reasoning":{"effort":"low"}})"},
      {"openrouter", R"({"reasoning_effort":"medium"})", "{" + msgs + R"(,"reasoning":{"effort":"medium"}})"},
      // A reasoning object the user typed with more than the effort is sent as typed.
      {"openrouter", R"({"reasoningEffort":"low","reasoning":{"max_tokens":100}})",
       "{" + msgs + R"(,"reasoning":{"effort":"low","max_tokens":100}})"},
      {"openai", R"({"reasoning":{"effort":"low","summary":"auto"}})",
       "{" + msgs + R"(,"reasoning":{"effort":"low","summary":"auto"},"reasoning_effort":"low"})"},
      {"groq", R"({"reasoning":{"effort":"low"},"evaluators":[]})", "{" + msgs + R"(,"reasoning_effort":"low"})"},
      // Members the user typed that are none of the studio's stay.
      {"openai", R"({"top_k":3,"custom":{"a":1},"evaluators":null})",
       R"({"custom":{"a":1},)" + msgs + R"(,"top_k":3})"},
      {"cohere", kStudioParameters, "{" + msgs + R"(,"seed":7,"temperature":0.3})"},
      {"cohere", R"({"reasoning":{"effort":"low","budget":5},"top_p":0.5})",
       "{" + msgs + R"(,"p":0.5,"reasoning":{"budget":5,"effort":"low"}})"},
      {"anthropic", kStudioParameters,
       R"({"max_tokens":4096,"messages":[{"content":"hi","role":"user"}],"model":"m-1","temperature":0.3})"},
      {"google", kStudioParameters,
       R"({"contents":[{"parts":[{"text":"hi"}],"role":"user"}],"generationConfig":{"temperature":0.3}})"},
      {"fal", kStudioParameters, R"({"prompt":"hi","seed":7,"temperature":0.3})"},
      {"fal", R"({"input":{"evaluators":[],"reasoning_effort":"low","steps":4},"reasoning":true})",
       R"({"prompt":"hi","reasoning":true,"steps":4})"},
  };
  for (const auto& c : cases) {
    // Each case starts afresh, so the one request read below is its own.
    fake().reset();
    auto r = chat(c.kind, c.parameters);
    ASSERT_TRUE(r.ok()) << c.kind << " " << c.parameters << ": " << r.error();
    auto req = only_request();
    EXPECT_EQ(req.body, c.body) << c.kind << " " << c.parameters;
  }
}

TEST_F(StudioMembersTest, StrictProvidersAcceptARunWithEvaluatorsAndEffort) {
  for (const char* kind : {"openai", "openrouter", "xai", "deepseek", "mistral", "groq", "perplexity", "cohere"}) {
    fake().reset();
    // Switched on after the reset, so the strict mode does not depend on what the reset leaves
    // standing.
    fake().refuse_unknown_members(true);
    auto r = chat(kind, kStudioParameters);
    ASSERT_TRUE(r.ok()) << kind << ": " << r.error();
    // The echo holds both model and message, so the request was understood and the answer was read
    // back, not merely accepted.
    EXPECT_EQ(r->text, "echo from m-1: hi") << kind;
  }
}

// Backs up the test above: acceptance by a strict fake means something only if that fake also
// refuses.
TEST_F(StudioMembersTest, StrictFakeRefusesWhatTheRealProvidersRefuse) {
  struct Case {
    const char* kind;
    const char* parameters;
    const char* member;
  };
  // These members pass through unchanged and so reach the fake. For mistral the summary keeps the
  // reasoning object from being folded into the flat effort, and for cohere top_k has no renaming
  // as top_p has.
  const Case cases[] = {
      {"openai", R"({"bogus":1})", "bogus"},
      {"mistral", R"({"reasoning":{"effort":"low","summary":"auto"}})", "reasoning"},
      {"cohere", R"({"top_k":1})", "top_k"},
  };
  for (const auto& c : cases) {
    fake().reset();
    fake().refuse_unknown_members(true);
    auto r = chat(c.kind, c.parameters);
    ASSERT_FALSE(r.ok()) << c.kind;
    EXPECT_THAT(r.error(), ::testing::StartsWith("chat failed (400 Bad Request): "));
    EXPECT_THAT(r.error(), ::testing::HasSubstr(std::string("Unrecognized request argument supplied: ") + c.member));
  }
  // OpenRouter takes the effort inside "reasoning" only.
  fake().reset();
  fake().refuse_unknown_members(true);
  // Sent directly, because chat_for_kind would move the effort into "reasoning" first. A 400 still
  // counts as a successful send: ok() tells only that a response came, and the refusal is in its
  // status.
  auto direct = client().send(http::Request{"POST", origin() + "/or/api/v1/chat/completions",
                                            {{"Content-Type", "application/json"}},
                                            R"({"model":"m","messages":[],"reasoning_effort":"low"})"});
  ASSERT_TRUE(direct.ok()) << direct.error();
  EXPECT_EQ(direct->status, 400);
}

}  // namespace
}  // namespace lumora::testing

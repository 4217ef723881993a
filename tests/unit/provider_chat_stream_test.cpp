// Streamed chat replies against the fake providers: every family's events
// give the result a whole reply gives, the text arrives piece by piece, and a
// reply that breaks off fails with the wording of that failure.

#include <gmock/gmock.h>

#include <mutex>

#include "provider_http/chat.h"
#include "provider_test_support.h"

namespace lumora::testing {
namespace {

using provider_http::ChatInput;
using provider_http::chat_for_kind;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The kinds whose replies can be streamed. "fal" is left out because its runs are answered whole
// even when a stream is asked for.
const char* const kTextKinds[] = {"openai", "openrouter", "xai",       "deepseek", "mistral",
                                  "groq",   "perplexity", "anthropic", "google",   "cohere"};

// The pieces of text a streamed call handed on, in order.
struct Pieces {
  // Guards seen, which the text callback fills while a call runs and the test reads through joined
  // and count. Code that touches seen directly must take this lock itself.
  std::mutex mu;
  std::vector<std::string> seen;
  std::string joined() {
    std::lock_guard lock(mu);
    std::string out;
    for (const auto& p : seen) out += p;
    return out;
  }
  std::size_t count() {
    std::lock_guard lock(mu);
    return seen.size();
  }
};

class ChatStreamTest : public FakeProviderTest {
 protected:
  // Sends one user message of the given text. Without pieces no callback is set, which is allowed
  // for a streamed call too; with replaces the fixture's client for tests that need other time
  // limits. The default text holds a non-ASCII letter, so multi-byte characters pass through the
  // request as well.
  Result<provider_http::ChatCompletionResult> chat(std::string_view kind, bool stream, Pieces* pieces = nullptr,
                                                   const http::Client* with = nullptr,
                                                   const char* text = "tell me, über alles") {
    ChatInput in{"m-1", json::array({{{"role", "user"}, {"content", text}}}), json{{"temperature", 0.3}}};
    in.stream = stream;
    if (pieces) {
      // The lambda holds the bare pointer, so the Pieces object must outlive the call.
      in.on_text = [pieces](std::string_view t) {
        std::lock_guard lock(pieces->mu);
        // Copies the text, because a string_view does not own its bytes and they may be gone once
        // the callback returns.
        pieces->seen.emplace_back(t);
      };
    }
    return chat_for_kind(with ? *with : client(), settings(), kind, in, "sk-stream");
  }
  fakes::RecordedRequest last_request() {
    auto all = fake().requests();
    // An empty record is returned when nothing was sent, since back() on an empty vector is
    // undefined. The comparisons that follow then fail with a readable message.
    return all.empty() ? fakes::RecordedRequest{} : all.back();
  }
};

TEST_F(ChatStreamTest, StreamedResultEqualsTheWholeReply) {
  for (const char* kind : kTextKinds) {
    fake().reset();
    // The unstreamed reply to the same message is the standard for the streamed one, so the test
    // needs no expected text of its own.
    auto whole = chat(kind, false);
    ASSERT_TRUE(whole.ok()) << kind << ": " << whole.error();
    Pieces pieces;
    auto streamed = chat(kind, true, &pieces);
    ASSERT_TRUE(streamed.ok()) << kind << ": " << streamed.error();
    EXPECT_EQ(streamed->text, whole->text) << kind;
    // Text handed on piece by piece and text in the result must agree, so nothing is lost,
    // repeated or added between the two.
    EXPECT_EQ(pieces.joined(), streamed->text) << kind;
    // More than one piece shows that the text did not arrive in a single lump at the end.
    EXPECT_EQ(pieces.count(), 5u) << kind;
    ASSERT_TRUE(streamed->usage.has_value()) << kind;
    ASSERT_TRUE(whole->usage.has_value()) << kind;
    EXPECT_EQ(streamed->usage->input, whole->usage->input) << kind;
    EXPECT_EQ(streamed->usage->output, whole->usage->output) << kind;
    ASSERT_TRUE(streamed->first_token_ms.has_value()) << kind;
    // For a streamed call the latency must therefore reach at least to the first piece of text.
    EXPECT_LE(*streamed->first_token_ms, streamed->latency_ms) << kind;
    EXPECT_FALSE(whole->first_token_ms.has_value()) << kind;
    EXPECT_EQ(provider_http::to_json(*streamed).count("firstTokenMs"), 1u) << kind;
    // The JSON leaves the member out when there is no value; it is not written as null.
    EXPECT_EQ(provider_http::to_json(*whole).count("firstTokenMs"), 0u) << kind;
  }
}

TEST_F(ChatStreamTest, EachFamilyAsksForItsStream) {
  struct Case {
    const char* kind;
    const char* path;
    const char* query;
    // Empty means that the request body must have no "stream" member at all.
    std::optional<bool> stream_member;
    bool usage_option;
  };
  // Google is the exception: its stream is chosen by the address, through the method name and
  // alt=sse, and not by the body. Among the kinds that share the chat/completions format, only
  // openai, xai, deepseek and groq are sent stream_options.
  const Case cases[] = {
      {"openai", "/oa/v1/chat/completions", "", true, true},
      {"xai", "/xai/v1/chat/completions", "", true, true},
      {"deepseek", "/ds/v1/chat/completions", "", true, true},
      {"groq", "/groq/openai/v1/chat/completions", "", true, true},
      {"openrouter", "/or/api/v1/chat/completions", "", true, false},
      {"mistral", "/mi/v1/chat/completions", "", true, false},
      {"perplexity", "/pplx/chat/completions", "", true, false},
      {"anthropic", "/an/v1/messages", "", true, false},
      {"google", "/gm/v1beta/models/m-1:streamGenerateContent", "alt=sse&key=sk-stream", std::nullopt, false},
      {"cohere", "/co/v2/chat", "", true, false},
  };
  // Undocumented members would be refused, as the strict providers do.
  fake().refuse_unknown_members(true);
  for (const auto& c : cases) {
    auto r = chat(c.kind, true);
    ASSERT_TRUE(r.ok()) << c.kind << ": " << r.error();
    // The fake is not reset between cases, so requests pile up and the newest one belongs to this
    // case.
    auto req = last_request();
    EXPECT_EQ(req.path, c.path) << c.kind;
    EXPECT_EQ(req.query, c.query) << c.kind;
    EXPECT_EQ(req.header("accept"), "text/event-stream") << c.kind;
    json body = req.body_json();
    if (c.stream_member) {
      EXPECT_EQ(body["stream"], *c.stream_member) << c.kind;
    } else {
      EXPECT_FALSE(body.contains("stream")) << c.kind;
    }
    // Checked in both directions: the member must be there for four kinds and must be missing for
    // the others.
    EXPECT_EQ(body.contains("stream_options"), c.usage_option) << c.kind;
    if (c.usage_option) EXPECT_EQ(body["stream_options"], json::parse(R"({"include_usage":true})")) << c.kind;
  }
}

TEST_F(ChatStreamTest, EventsJoinLikeTheWholeReply) {
  struct Case {
    const char* kind;
    const char* path;
    const char* events;
    const char* text;
    const char* usage;  // "in/out" or "none"
  };
  // In the Anthropic case block 0 gives "Hel", the tool block gives nothing, and block 2 opens
  // with "l" and adds "o". A newline separates text blocks, so the text is "Hel\nlo". Output usage
  // starts at 1 and the later message_delta replaces it by 9. The OpenAI case mixes list and
  // string content, and its null usage, keep-alive comment and [DONE] mark must not disturb the
  // result.
  const Case cases[] = {
      {"anthropic", "/an/v1/messages",
       "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":3,\"output_tokens\":1}}}\n\n"
       "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n"
       "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"Hel\"}}\n\n"
       "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":1,\"content_block\":{\"type\":\"tool_use\"}}\n\n"
       "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"{}\"}}\n\n"
       "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":2,\"content_block\":{\"type\":\"text\",\"text\":\"l\"}}\n\n"
       "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":2,\"delta\":{\"type\":\"text_delta\",\"text\":\"o\"}}\n\n"
       "event: message_delta\ndata: {\"type\":\"message_delta\",\"usage\":{\"output_tokens\":9}}\n\n",
       "Hel\nlo", "3/9"},
      {"openai", "/oa/v1/chat/completions",
       "data: {\"choices\":[{\"delta\":{\"content\":[{\"type\":\"text\",\"text\":\"a\"},{\"type\":\"x\"}]}}]}\n\n"
       "data: {\"choices\":[{\"delta\":{}}],\"usage\":null}\n\n"
       "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n\n: keep-alive\n\ndata: [DONE]\n\n",
       "ab", "none"},
      {"google", "/gm/v1beta/models/m-1:streamGenerateContent",
       "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"x\"},{\"text\":\"y\"}]}}]}\r\n\r\n"
       "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"z\"}]}}],\"usageMetadata\":{\"promptTokenCount\":2}}\r\n\r\n",
       "x\nyz", "2/0"},
      {"cohere", "/co/v2/chat",
       "event: content-delta\ndata: {\"type\":\"content-delta\",\"delta\":{\"message\":{\"content\":{\"text\":\"Hel\"}}}}\n\n"
       "event: tool-plan-delta\ndata: {\"type\":\"tool-plan-delta\",\"delta\":{\"message\":{\"tool_plan\":\"no\"}}}\n\n"
       "event: content-delta\ndata: {\"type\":\"content-delta\",\"delta\":{\"message\":{\"content\":{\"text\":\"lo\"}}}}\n\n"
       "event: message-end\ndata: {\"type\":\"message-end\",\"delta\":{\"finish_reason\":\"COMPLETE\",\"usage\":{\"billed_units\":{\"input_tokens\":4,\"output_tokens\":2}}}}\n\n",
       "Hello", "4/2"},
  };
  // In the Google case parts within one event are joined by a newline, but the next event simply
  // continues the text: "x\ny" then "z" gives "x\nyz". Its lines end in CRLF, and a missing output
  // count reads as 0. In the Cohere case the tool plan is not text, and billed_units supplies the
  // usage when there is no tokens object.
  for (const auto& c : cases) {
    fake().reset();
    fakes::Script s;
    s.method = "POST";
    s.path = c.path;
    s.body = c.events;
    // Declares the body as an event stream. A body declared as application/json is read as one
    // whole reply instead, as a later test shows.
    s.headers = {{"Content-Type", "text/event-stream"}};
    fake().script(s);
    Pieces pieces;
    auto r = chat(c.kind, true, &pieces);
    ASSERT_TRUE(r.ok()) << c.kind << ": " << r.error();
    EXPECT_EQ(r->text, c.text) << c.kind;
    // The newline between blocks or parts must reach the callback too, or the page would show
    // other text than the result holds.
    EXPECT_EQ(pieces.joined(), c.text) << c.kind;
    // Put into one string, so that missing usage and wrong counts fail in the same comparison.
    std::string usage = r->usage ? std::to_string(r->usage->input) + "/" + std::to_string(r->usage->output) : "none";
    EXPECT_EQ(usage, c.usage) << c.kind;
  }
}

TEST_F(ChatStreamTest, AnErrorEventEndsTheCallAfterTheTextBeforeIt) {
  // The status stays 200 because the failure arrives inside a stream that has already begun. The
  // event's JSON follows in compact form with its members in sorted order.
  const std::pair<const char*, const char*> cases[] = {
      {"openai", "chat failed (200 OK): {\"error\":{\"code\":null,\"message\":\"The server had an error while "
                 "processing your request.\",\"param\":null,\"type\":\"server_error\"}}"},
      {"mistral", "chat failed (200 OK): {\"error\":{\"code\":null,\"message\":\"The server had an error while "
                  "processing your request.\",\"param\":null,\"type\":\"server_error\"}}"},
      {"anthropic",
       "chat failed (200 OK): {\"error\":{\"message\":\"Overloaded\",\"type\":\"overloaded_error\"},\"type\":\"error\"}"},
      {"google", "chat failed (200 OK): {\"error\":{\"code\":500,\"message\":\"An internal error has occurred.\","
                 "\"status\":\"INTERNAL\"}}"},
      {"cohere", "chat failed (200 OK): {\"delta\":{\"error\":\"internal server error\",\"finish_reason\":\"ERROR\"},"
                 "\"type\":\"message-end\"}"},
  };
  for (const auto& [kind, message] : cases) {
    fake().reset();
    // A full run first, to learn the text that the broken run should have started to deliver.
    auto whole = chat(kind, true);
    ASSERT_TRUE(whole.ok()) << kind << ": " << whole.error();
    // The fake sends two pieces of text and then the family's own error event.
    fake().stream_mode({{"failAfter", 2}});
    Pieces pieces;
    auto r = chat(kind, true, &pieces);
    ASSERT_FALSE(r.ok()) << kind;
    EXPECT_EQ(r.error(), message) << kind;
    EXPECT_EQ(pieces.count(), 2u) << kind;
    // What was delivered before the error must be the true beginning of the reply. Since an empty
    // string is the beginning of any text, the next check rules that out.
    EXPECT_TRUE(whole->text.starts_with(pieces.joined())) << kind << ": " << pieces.joined();
    EXPECT_FALSE(pieces.joined().empty()) << kind;
    // One request for the full run and one for the failed run: a stream that fails is not sent
    // again.
    EXPECT_EQ(fake().requests().size(), 2u) << kind;
  }
}

TEST_F(ChatStreamTest, ABrokenOffStreamFailsAsTheTransportDoes) {
  // The last duration is the stall time that the error below reports as 1 s. The other two are
  // much longer, so that the stall rule is the one that ends the call.
  auto fast_stall = http::Client::create(http::ClientOptions{std::chrono::seconds(300), std::chrono::seconds(15),
                                                             std::chrono::seconds(1)});
  ASSERT_TRUE(fast_stall.ok());
  for (const char* kind : {"openai", "anthropic", "google", "cohere"}) {
    fake().reset();
    fake().stream_mode({{"dropAfter", 3}});
    Pieces dropped;
    auto r = chat(kind, true, &dropped);
    ASSERT_FALSE(r.ok()) << kind;
    EXPECT_THAT(r.error(), StartsWith("error sending request for url (")) << kind;
    // Matters most for google, whose address carries the key in its query while this error text
    // quotes the address.
    EXPECT_THAT(r.error(), ::testing::Not(HasSubstr("sk-stream"))) << kind;
    // Pieces handed on before the connection dropped stay delivered, although the call as a whole
    // fails.
    EXPECT_EQ(dropped.count(), 3u) << kind;

    // Pieces 5 s apart: the body stalls under the one-second rule first.
    fake().reset();
    fake().stream_mode({{"pieceMs", 5000}});
    Pieces stalled;
    auto s = chat(kind, true, &stalled, fast_stall->get());
    ASSERT_FALSE(s.ok()) << kind;
    EXPECT_THAT(s.error(), HasSubstr("the reply stalled (less than 1 byte a second for 1 s)")) << kind;
    // Even the first piece comes later than the stall time, so no text has arrived when the call
    // ends.
    EXPECT_EQ(stalled.count(), 0u) << kind;
  }
}

// A gateway that ignores `stream` answers one JSON reply: it reads as the
// unstreamed call would, and its text still reaches the page.
TEST_F(ChatStreamTest, AWholeJsonReplyToAStreamedRequestIsReadWhole) {
  struct Case {
    const char* kind;
    const char* path;
    const char* body;
  };
  // The bodies have the unstreamed shape, for example "message" where an event would have "delta".
  // The Google path is still the streaming one, since the request itself does not change.
  const Case cases[] = {
      {"openai", "/oa/v1/chat/completions",
       R"({"choices":[{"message":{"content":"whole"}}],"usage":{"prompt_tokens":1,"completion_tokens":2}})"},
      {"anthropic", "/an/v1/messages",
       R"({"content":[{"type":"text","text":"whole"}],"usage":{"input_tokens":1,"output_tokens":2}})"},
      {"google", "/gm/v1beta/models/m-1:streamGenerateContent",
       R"({"candidates":[{"content":{"parts":[{"text":"whole"}]}}],"usageMetadata":{"promptTokenCount":1,"candidatesTokenCount":2}})"},
      {"cohere", "/co/v2/chat",
       R"({"message":{"content":[{"type":"text","text":"whole"}]},"usage":{"tokens":{"input_tokens":1,"output_tokens":2}}})"},
  };
  for (const auto& c : cases) {
    fake().reset();
    fakes::Script s;
    s.method = "POST";
    s.path = c.path;
    s.body = c.body;
    // The content type is what marks this as a single reply to a request that asked for a stream.
    s.headers = {{"Content-Type", "application/json"}};
    fake().script(s);
    Pieces pieces;
    auto r = chat(c.kind, true, &pieces);
    ASSERT_TRUE(r.ok()) << c.kind << ": " << r.error();
    EXPECT_EQ(r->text, "whole") << c.kind;
    // The callback gets the whole text, so a page that shows only streamed pieces is not left
    // empty.
    EXPECT_EQ(pieces.joined(), "whole") << c.kind;
    ASSERT_TRUE(r->usage.has_value()) << c.kind;
    EXPECT_EQ(r->usage->input, 1u) << c.kind;
    EXPECT_EQ(r->usage->output, 2u) << c.kind;
    // No first token time is reported, because no separate pieces arrived that could be timed.
    EXPECT_FALSE(r->first_token_ms.has_value()) << c.kind;
  }
}

TEST_F(ChatStreamTest, ARefusedStreamFailsAsAWholeReplyWould) {
  // Three ways to fail before any text: a refused request, a refusal that quotes the key, and a
  // 200 whose body cannot be decoded. The wording is that of unstreamed calls, and the quoted key
  // is replaced here too.
  respond("POST", "/oa/v1/chat/completions", 429, "slow down");
  respond("POST", "/gm/v1beta/models/m-1:streamGenerateContent", 400, "{\"error\":{\"message\":\"bad key sk-stream\"}}");
  respond("POST", "/co/v2/chat", 200, "data: {not json\n\n");
  Pieces pieces;
  EXPECT_EQ(chat("openai", true, &pieces).error(), "chat failed (429 Too Many Requests): slow down");
  EXPECT_EQ(chat("google", true, &pieces).error(),
            "chat failed (400 Bad Request): {\"error\":{\"message\":\"bad key REDACTED\"}}");
  EXPECT_THAT(chat("cohere", true, &pieces).error(), StartsWith("error decoding response body: "));
  // One Pieces object serves all three calls, so this single check covers them all: an error body
  // must never be handed on as reply text.
  EXPECT_EQ(pieces.count(), 0u);
}

TEST_F(ChatStreamTest, AReplyOverTheSizeCapFailsWithTheCapsWording) {
  // 17 MiB of small text events.
  const std::string piece = "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(1000, 'x') + "\"}}]}\n\n";
  std::string body;
  while (body.size() < 17 * http::kMiB) body += piece;
  respond("POST", "/oa/v1/chat/completions", 200, body);
  Pieces pieces;
  auto r = chat("openai", true, &pieces);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr(") is larger than the limit of 16 MiB"));
  // About 16,000 events fit into 16 MiB. The bound is far lower and only shows that text was
  // handed on while the body was still arriving, not held back until the end.
  EXPECT_GT(pieces.count(), 1000u);
}

TEST_F(ChatStreamTest, CancelEndsAStreamMidway) {
  // The pause between pieces gives the cancellation time to take effect before a third piece is
  // sent.
  fake().stream_mode({{"pieceMs", 400}});
  auto cancel = std::make_shared<http::Cancellation>();
  Pieces pieces;
  ChatInput in{"m-1", json::array({{{"role", "user"}, {"content", "long story"}}}), json::object()};
  in.stream = true;
  in.cancel = cancel;
  in.on_text = [&](std::string_view t) {
    std::lock_guard lock(pieces.mu);
    pieces.seen.emplace_back(t);
    // Cancels from inside the callback, at the second piece, so the moment depends on the text
    // received and not on a timer. The lock is still held here.
    if (pieces.seen.size() == 2) cancel->cancel();
  };
  auto r = chat_for_kind(client(), settings(), "anthropic", in, "sk-stream");
  ASSERT_FALSE(r.ok());
  // A cancelled call has its own short text and is not reported as a transport error.
  EXPECT_EQ(r.error(), "Stopped");
  EXPECT_EQ(pieces.count(), 2u);
}

TEST_F(ChatStreamTest, FalRunsAreNeverStreamed) {
  // The stream flag is set on purpose; for this kind it must change neither the request nor the
  // way the reply is read.
  ChatInput in{"fal-ai/flux/dev", json::array({{{"role", "user"}, {"content", "a fox"}}}), json::object()};
  in.stream = true;
  auto r = chat_for_kind(client(), settings(), "fal", in, "fal-k");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->fal_raw_json.has_value());
  EXPECT_FALSE(r->first_token_ms.has_value());
  EXPECT_FALSE(last_request().body_json().contains("stream"));
}

}  // namespace
}  // namespace lumora::testing

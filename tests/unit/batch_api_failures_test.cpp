// How the batch services fail: what is refused before anything is sent,
// provider failures worded as the live adapters word them with no key in
// them, failed batches, broken result files, and result lines split anywhere.

#include <gmock/gmock.h>

#include "provider_http/batch_api.h"
#include "provider_http/batch_wire.h"
#include "provider_test_support.h"

namespace lumora::testing {
namespace {

using namespace provider_http;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kKey = "sk-batch-secret-1234";

BatchItem item(std::string id, std::string model = "m", std::string text = "q") {
  return {std::move(id), std::move(model), json::array({{{"role", "user"}, {"content", std::move(text)}}}),
          json::object()};
}

class BatchApiFailureTest : public FakeProviderTest {
 protected:
  BatchTarget target(const char* kind, const char* key = kKey) { return {kind, key, ""}; }
  void script(std::string method, std::string path, int status, std::string body, bool echo = false) {
    fakes::Script s;
    s.method = std::move(method);
    s.path = std::move(path);
    s.status = status;
    s.body = std::move(body);
    s.echo_request = echo;
    s.times = 1;
    s.headers["Content-Type"] = echo ? "text/plain" : "application/json";
    fake().script(std::move(s));
  }
};

TEST_F(BatchApiFailureTest, RefusedBeforeAnythingIsSent) {
  struct Case {
    const char* kind;
    std::vector<BatchItem> items;
    std::string error;  // its start
    const char* key = kKey;
  };
  std::vector<BatchItem> many(50'001, item("x"));
  for (std::size_t i = 0; i < many.size(); ++i) many[i].custom_id = "i" + std::to_string(i);
  const std::vector<Case> cases = {
      {"openai", {}, "A batch needs at least one request."},
      {"anthropic", {item("has space")}, "Batch request id 'has space' must be 1 to 64 letters"},
      {"openai", {item(std::string(65, 'a'))}, "Batch request id 'aaaa"},
      {"google", {item("")}, "Batch request id '' must be"},
      {"mistral", {item("a"), item("a")}, "Batch request id 'a' is used twice."},
      {"google", {item("a", "m1"), item("b", "m2")}, "One batch of this provider holds requests of one model; got 'm1' and 'm2'."},
      {"mistral", {item("a", "m1"), item("b", "m2")}, "One batch of this provider holds requests of one model"},
      {"openai", {item("a")}, "API key is required.", ""},
      {"deepseek", {item("a")}, "DeepSeek has no batch service here; its calls run live."},
      // xAI takes a batch's requests in calls of at most 25 MB: one request larger than that cannot go.
      {"xai", {item("a"), item("b", "m", std::string(25'000'000, 'x'))},
       "Batch request 'b' is over the provider's limit of 25000000 bytes for one request."},
      {"openrouter", {item("a", "m1"), item("b", "m2")}, "One batch of this provider holds requests of one model"},
      {"openrouter", std::vector<BatchItem>(many.begin(), many.begin() + 5'001),
       "A batch of 5001 requests is over the provider's limit of 5000; split it."},
      {"nope", {item("a")}, "Unknown provider kind 'nope'."},
      {"google", {item("a", "m", std::string(20'000'001, 'x'))}, "A batch of 2000"},
      {"openai", many, "A batch of 50001 requests is over the provider's limit of 50000; split it."},
  };
  for (const Case& c : cases) {
    fake().reset();
    auto id = batch_submit(client(), settings(), target(c.kind, c.key), c.items);
    ASSERT_FALSE(id.ok()) << c.kind << " " << c.error;
    EXPECT_THAT(id.error(), StartsWith(c.error)) << c.kind;
    EXPECT_TRUE(fake().requests().empty()) << c.kind << " " << c.error;
  }
  // Gemini's limit counts the requests it carries, so a split can be planned from the items.
  EXPECT_THAT(batch_submit(client(), settings(), target("google"), {item("a", "m", std::string(20'000'001, 'x'))})
                  .error(),
              HasSubstr("over the provider's limit of 20000000 bytes; split it."));
}

TEST_F(BatchApiFailureTest, ProviderFailuresAreWordedWithoutTheKey) {
  struct Case {
    const char* kind;
    const char* submit_path;  // the first request of a submit
    const char* submit_opening;
    const char* status_path;
  };
  const Case cases[] = {
      {"openai", "/oa/v1/files", "batch upload failed (", "/oa/v1/batches/b1"},
      {"groq", "/groq/openai/v1/files", "batch upload failed (", "/groq/openai/v1/batches/b1"},
      {"mistral", "/mi/v1/files", "batch upload failed (", "/mi/v1/batch/jobs/b1"},
      {"anthropic", "/an/v1/messages/batches", "batch submit failed (", "/an/v1/messages/batches/b1"},
      {"google", "/gm/v1beta/models/m:batchGenerateContent", "batch submit failed (", "/gm/v1beta/batches/b1"},
      {"openrouter", "/or/api/v1/batches", "batch submit failed (", "/or/api/v1/batches/b1"},
      {"xai", "/xai/v1/batches", "batch submit failed (", "/xai/v1/batches/b1"},
  };
  const std::string html = "<html><body><h1>502 Bad Gateway</h1></body></html>";
  for (const Case& c : cases) {
    fake().reset();
    script("POST", c.submit_path, 502, html);
    auto submitted = batch_submit(client(), settings(), target(c.kind), {item("a")});
    EXPECT_EQ(submitted.ok() ? "" : submitted.error(), c.submit_opening + std::string("502 Bad Gateway): ") + html)
        << c.kind;

    script("GET", c.status_path, 502, html);
    auto status = batch_status(client(), settings(), target(c.kind), "b1");
    EXPECT_EQ(status.ok() ? "" : status.error(), "batch status failed (502 Bad Gateway): " + html) << c.kind;

    // A proxy that echoes the request, key included.
    script("GET", c.status_path, 500, "", true);
    status = batch_status(client(), settings(), target(c.kind), "b1");
    ASSERT_FALSE(status.ok()) << c.kind;
    EXPECT_THAT(status.error(), StartsWith("batch status failed (500 Internal Server Error): GET ")) << c.kind;
    EXPECT_THAT(status.error(), HasSubstr("REDACTED")) << c.kind;
    EXPECT_THAT(status.error(), ::testing::Not(HasSubstr(kKey))) << c.kind << ": " << status.error();

    script("GET", c.status_path, 200, "upstream says hello");
    status = batch_status(client(), settings(), target(c.kind), "b1");
    EXPECT_THAT(status.ok() ? "" : status.error(), StartsWith("error decoding response body: ")) << c.kind;

    const bool colon = std::string_view(c.kind) == "google" || std::string_view(c.kind) == "xai";
    script("POST", std::string(c.status_path) + (colon ? ":cancel" : "/cancel"), 500, "", true);
    Status cancelled = batch_cancel(client(), settings(), target(c.kind), "b1");
    EXPECT_THAT(cancelled.error(), StartsWith("batch cancel failed (500 Internal Server Error): ")) << c.kind;
    EXPECT_THAT(cancelled.error(), ::testing::Not(HasSubstr(kKey))) << c.kind;

    fake().batch_mode({{"refuseSubmit", true}});
    submitted = batch_submit(client(), settings(), target(c.kind), {item("a")});
    EXPECT_THAT(submitted.ok() ? "" : submitted.error(), StartsWith("batch submit failed (400 Bad Request): "))
        << c.kind;
    EXPECT_THAT(submitted.ok() ? "" : submitted.error(), HasSubstr("The fake provider refuses batch submissions."))
        << c.kind;
    EXPECT_EQ(fake().batch_report()["submits"], json::object()) << c.kind;
  }
}

TEST_F(BatchApiFailureTest, StatesAsEachProviderReportsThem) {
  struct Case {
    const char* kind;
    const char* path;
    const char* reply;
    BatchState state;
    const char* message;
    std::uint64_t total;
  };
  const Case cases[] = {
      {"openai", "/oa/v1/batches/b1",
       R"({"status":"failed","errors":{"data":[{"message":"Line 1: bad"},{"message":"Line 2: worse"}]}})",
       BatchState::Failed, "Line 1: bad; Line 2: worse", 0},
      {"openai", "/oa/v1/batches/b1", R"({"status":"finalizing","request_counts":{"total":9,"completed":8,"failed":1}})",
       BatchState::Running, "", 9},
      {"openai", "/oa/v1/batches/b1", R"({"status":"cancelling"})", BatchState::Cancelling, "", 0},
      {"mistral", "/mi/v1/batch/jobs/b1", R"({"status":"FAILED","errors":[{"message":"bad file","count":1}]})",
       BatchState::Failed, "bad file", 0},
      {"mistral", "/mi/v1/batch/jobs/b1", R"({"status":"TIMEOUT_EXCEEDED","total_requests":4})", BatchState::Expired,
       "", 4},
      {"anthropic", "/an/v1/messages/batches/b1",
       R"({"processing_status":"ended","request_counts":{"succeeded":2,"canceled":1},"cancel_initiated_at":"2024-08-20T18:37:24Z"})",
       BatchState::Cancelled, "", 3},
      {"google", "/gm/v1beta/batches/b1",
       R"({"name":"batches/b1","metadata":{"state":"BATCH_STATE_FAILED"},"done":true,"error":{"code":8,"message":"quota"}})",
       BatchState::Failed, "quota", 0},
      {"openrouter", "/or/api/v1/batches/b1",
       R"({"status":"failed","error":{"message":"Request 2: model not found"},"request_counts":{"total":2}})",
       BatchState::Failed, "Request 2: model not found", 2},
      {"openrouter", "/or/api/v1/batches/b1",
       R"({"status":"in_progress","request_counts":{"total":5,"completed":1,"failed":0},"results":[]})",
       BatchState::Running, "", 5},
      // xAI has no status word: counts, string counts as gRPC writes them, cancel and expiry times.
      {"xai", "/xai/v1/batches/b1", R"({"state":{"num_requests":0,"num_pending":0}})", BatchState::Queued, "", 0},
      {"xai", "/xai/v1/batches/b1", R"({"state":{"num_requests":4,"num_pending":4}})", BatchState::Queued, "", 4},
      {"xai", "/xai/v1/batches/b1", R"({"state":{"num_requests":4,"num_pending":2,"num_success":1,"num_error":1}})",
       BatchState::Running, "", 4},
      {"xai", "/xai/v1/batches/b1", R"({"state":{"num_requests":"3","num_pending":"0","num_success":"3"}})",
       BatchState::Ended, "", 3},
      {"xai", "/xai/v1/batches/b1",
       R"({"cancel_time":"2026-01-01T00:00:00Z","state":{"num_requests":3,"num_pending":2,"num_success":1}})",
       BatchState::Cancelling, "", 3},
      {"xai", "/xai/v1/batches/b1",
       R"({"cancel_by_xai_message":"Cancelled by xAI.","state":{"num_requests":2,"num_pending":0,"num_success":1,"num_cancelled":1}})",
       BatchState::Cancelled, "Cancelled by xAI.", 2},
      {"xai", "/xai/v1/batches/b1",
       R"({"expire_time":"2020-01-01T00:00:00Z","state":{"num_requests":5,"num_pending":3,"num_success":2}})",
       BatchState::Expired, "", 5},
      {"xai", "/xai/v1/batches/b1",
       R"({"expire_time":"2200-01-01T00:00:00+02:00","state":{"num_requests":5,"num_pending":3,"num_success":2}})",
       BatchState::Running, "", 5},
      // A batch read as itself, in the SDK guides' spelling of its states.
      {"google", "/gm/v1beta/batches/b1",
       R"({"name":"batches/b1","state":"JOB_STATE_SUCCEEDED","batchStats":{"requestCount":"2"}})", BatchState::Ended,
       "", 2},
  };
  for (const Case& c : cases) {
    fake().reset();
    script("GET", c.path, 200, c.reply);
    auto status = batch_status(client(), settings(), target(c.kind), "b1");
    ASSERT_TRUE(status.ok()) << c.reply << ": " << status.error();
    EXPECT_EQ(status->state, c.state) << c.reply;
    EXPECT_EQ(status->message, c.message) << c.reply;
    EXPECT_EQ(status->total, c.total) << c.reply;
  }
  script("GET", "/oa/v1/batches/b1", 200, R"({"status":"paused"})");
  auto odd = batch_status(client(), settings(), target("openai"), "b1");
  EXPECT_EQ(odd.ok() ? "" : odd.error(), R"(batch status failed: unknown batch status 'paused': {"status":"paused"})");
  script("GET", "/xai/v1/batches/b1", 200, R"({"batch_id":"b1"})");
  odd = batch_status(client(), settings(), target("xai"), "b1");
  EXPECT_EQ(odd.ok() ? "" : odd.error(), R"(batch status failed: the reply holds no batch state: {"batch_id":"b1"})");
}

TEST_F(BatchApiFailureTest, BrokenResultsEndTheReadAfterWhatArrived) {
  const std::string good = R"({"custom_id":"a","response":{"status_code":200,"body":{"choices":[{"message":{"content":"hi"}}]}}})";
  script("GET", "/oa/v1/files/f1/content", 200, good + "\n<html>oops</html>\n");
  BatchStatus status;
  status.state = BatchState::Ended;
  status.result_ref = {{"output_file", "f1"}};
  std::vector<std::string> seen;
  Status read = batch_results(client(), settings(), {"openai", kKey, ""}, "b1", status,
                              [&](BatchItemResult r) { seen.push_back(r.custom_id + "=" + r.text); });
  EXPECT_EQ(seen, std::vector<std::string>{"a=hi"});
  EXPECT_EQ(read.error(), "batch results failed: line 2 is not a JSON object: <html>oops</html>");

  status.result_ref = {{"error_file", "gone"}};
  read = batch_results(client(), settings(), {"openai", kKey, ""}, "b1", status, [](BatchItemResult) {});
  EXPECT_THAT(read.error(), StartsWith("batch results failed (404 Not Found): "));

  // Anthropic's key goes only to Anthropic's host, whatever address a reply names.
  status.result_ref = {{"results_url", "http://127.0.0.2:9/results"}};
  read = batch_results(client(), settings(), {"anthropic", kKey, ""}, "b1", status, [](BatchItemResult) {});
  EXPECT_EQ(read.error(),
            "batch results failed: the results address is not on the provider's host (http://127.0.0.2:9/results)");
  status.result_ref = json::object();
  read = batch_results(client(), settings(), {"anthropic", kKey, ""}, "b1", status, [](BatchItemResult) {});
  EXPECT_EQ(read.error(), "batch results failed: the batch has no results address yet");
}

TEST_F(BatchApiFailureTest, OpenRouterPagesEndTheReadAfterWhatArrived) {
  const std::string row = R"({"custom_id":"a","response":{"status_code":200,"body":{"choices":[{"message":{"content":"hi"}}]}},"error":null})";
  const char* path = "/or/api/v1/batches/b1/results";
  std::vector<std::string> seen;
  auto read = [&] {
    seen.clear();
    return batch_results(client(), settings(), {"openrouter", kKey, ""}, "b1", BatchStatus{},
                         [&](BatchItemResult r) { seen.push_back(r.custom_id + "=" + (r.ok ? r.text : r.error)); });
  };
  // A server that hands back the cursor it was given would page forever.
  fakes::Script same;
  same.method = "GET";
  same.path = path;
  same.body = R"({"object":"list","data":[)" + row + R"(],"has_more":true,"next_cursor":"c1"})";
  same.headers["Content-Type"] = "application/json";
  fake().script(same);
  Status got = read();
  EXPECT_EQ(got.error(), "batch results failed: the next page is the same page: c1");
  EXPECT_EQ(seen, (std::vector<std::string>{"a=hi", "a=hi"}));

  fake().reset();
  script("GET", path, 200, R"({"object":"list","results":[]})");
  EXPECT_EQ(read().error(), R"(batch results failed: the page holds no results: {"object":"list","results":[]})");

  fake().reset();
  script("GET", path, 200,
         R"({"object":"list","data":[{"custom_id":"b","response":null,"error":{"message":"context too long"}}],)"
         R"("has_more":false,"next_cursor":null})");
  ASSERT_TRUE(read().ok());
  EXPECT_EQ(seen, std::vector<std::string>{"b=context too long"});
}

TEST_F(BatchApiFailureTest, XaiRowsAndPagesAsTheProviderWritesThem) {
  const char* path = "/xai/v1/batches/b1/results";
  const std::string ok_row =
      R"({"batch_request_id":"a","batch_result":{"response":{"chat_get_completion":{"choices":[{"message":{"content":"hi"}}]}}}})";
  std::vector<std::string> seen;
  auto read = [&] {
    seen.clear();
    return batch_results(client(), settings(), {"xai", kKey, ""}, "b1", BatchStatus{},
                         [&](BatchItemResult r) { seen.push_back(r.custom_id + "=" + (r.ok ? r.text : r.error)); });
  };
  // A failed request's words, wherever the row keeps them.
  script("GET", path, 200,
         R"({"results":[)" + ok_row +
             R"(,{"batch_request_id":"b","batch_result":{"error":{"code":3,"message":"bad model"}}},)"
             R"({"batch_request_id":"c","error_message":"timed out"},)"
             R"({"batch_request_id":"d","batch_result":{"error":"plain words"}}],"pagination_token":null})");
  Status got = read();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(seen, (std::vector<std::string>{"a=hi", "b=bad model", "c=timed out", "d=plain words"}));

  // A server that hands back the token it was given would page forever.
  fake().reset();
  fakes::Script same;
  same.method = "GET";
  same.path = path;
  same.body = R"({"results":[)" + ok_row + R"(],"pagination_token":"t1"})";
  same.headers["Content-Type"] = "application/json";
  fake().script(same);
  // Tokens sent in an address are kept out of messages, this one too.
  EXPECT_EQ(read().error(), "batch results failed: the next page is the same page: REDACTED");
  EXPECT_EQ(seen, (std::vector<std::string>{"a=hi", "a=hi"}));

  fake().reset();
  script("GET", path, 200, R"({"results":{"a":1}})");
  EXPECT_EQ(read().error(), R"(batch results failed: the page holds no results: {"results":{"a":1}})");
}

// xAI creates one batch per second per team, so a run's second batch may be refused for a moment.
TEST_F(BatchApiFailureTest, AnXaiBatchRefusedForItsRateIsCreatedOnceTheSecondHasPassed) {
  script("POST", "/xai/v1/batches", 429, R"({"code":"Too many requests","error":"One batch per second."})");
  auto id = batch_submit(client(), settings(), {"xai", kKey, ""}, {item("a")});
  ASSERT_TRUE(id.ok()) << id.error();
  std::size_t creates = 0;
  for (const auto& r : fake().requests()) creates += r.method == "POST" && r.path == "/xai/v1/batches";
  EXPECT_EQ(creates, 2u);
  EXPECT_EQ(fake().batch_report()["submits"], json({{"/xai/v1", 1}}));
}

// A batch created but not filled would still run part of the work and bill it.
TEST_F(BatchApiFailureTest, AnXaiBatchWhoseRequestsCannotBeAddedIsCancelled) {
  script("POST", "/xai/v1/batches/xbatch_1/requests", 503, "overloaded");
  auto id = batch_submit(client(), settings(), {"xai", kKey, ""}, {item("a"), item("b")});
  EXPECT_EQ(id.ok() ? "" : id.error(), "batch submit failed (503 Service Unavailable): overloaded");
  EXPECT_EQ(fake().batch_report()["cancels"], 1);
}

TEST_F(BatchApiFailureTest, GeminiAnswersWithoutTheirKeysAreNamedByPosition) {
  script("GET", "/gm/v1beta/batches/b1", 200,
         R"({"name":"batches/b1","metadata":{"state":"BATCH_STATE_SUCCEEDED"},"done":true,"response":{"inlinedResponses":)"
         R"({"inlinedResponses":[{"response":{"candidates":[{"content":{"parts":[{"text":"one"}]}}]}},)"
         R"({"error":{"code":400,"message":"blocked"}}]}}})");
  std::vector<std::string> seen;
  Status read = batch_results(client(), settings(), {"google", kKey, ""}, "b1", BatchStatus{},
                              [&](BatchItemResult r) { seen.push_back(r.custom_id + "=" + (r.ok ? r.text : r.error)); });
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(seen, (std::vector<std::string>{"#0=one", "#1=blocked"}));
}

TEST(BatchApiLines, SplitAtAnyByteGiveTheSameLines) {
  const std::string text = "{\"a\":1}\r\n\n  \n{\"b\":\"x\\ny\"}\n{\"c\":3}";
  const std::vector<std::string> want = {"{\"a\":1}", "{\"b\":\"x\\ny\"}", "{\"c\":3}"};
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, text.size()}) {
      std::vector<std::string> got;
      batch_wire::LineSplitter lines(
          [&](std::string_view line) -> Status {
            got.emplace_back(line);
            return {};
          },
          64);
      Status fed = lines.feed(std::string_view(text).substr(0, cut));
      for (std::size_t at = cut; fed.ok() && at < text.size(); at += piece) {
        fed = lines.feed(std::string_view(text).substr(at, piece));
      }
      ASSERT_TRUE(fed.ok() && lines.finish().ok()) << cut << "/" << piece;
      EXPECT_EQ(got, want) << "cut at " << cut << ", pieces of " << piece;
    }
  }
  batch_wire::LineSplitter small([](std::string_view) -> Status { return {}; }, 4);
  EXPECT_TRUE(small.feed("abcd\nab").ok());
  EXPECT_EQ(small.feed("cde").error(), "a result line is longer than 4 bytes");
}

}  // namespace
}  // namespace lumora::testing

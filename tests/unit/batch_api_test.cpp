// The providers' batch services against the fake: each family's exact
// requests, a batch from submit to its results, partial failures, expiry,
// cancel, the documented limits, and worded failures without the key.

#include "provider_http/batch_api.h"

#include <gmock/gmock.h>

#include <map>
#include <set>

#include "provider_test_support.h"

namespace lumora::provider_http {
void PrintTo(BatchState s, std::ostream* os) { *os << batch_state_name(s); }
}  // namespace lumora::provider_http

namespace lumora::testing {
namespace {

using namespace provider_http;

constexpr const char* kKey = "sk-batch-secret-1234";

struct Family {
  const char* kind;
  const char* model;
  const char* prefix;  // where the fake counts its submits
};

const Family kFamilies[] = {
    {"openai", "gpt-fake-mini", "/oa/v1"},      {"groq", "llama-fake", "/groq/openai/v1"},
    {"mistral", "mistral-fake", "/mi/v1"},      {"anthropic", "claude-fake", "/an/v1"},
    {"google", "gemini-fake", "/gm/v1beta"},    {"openrouter", "router-fake", "/or/api/v1"},
    {"xai", "grok-fake", "/xai/v1"},
};

std::vector<BatchItem> items_of(std::size_t n, const std::string& model) {
  std::vector<BatchItem> out;
  for (std::size_t i = 1; i <= n; ++i) {
    out.push_back({"item-" + std::to_string(i), model,
                   json::parse(R"([{"role":"system","content":"S"},{"role":"user","content":"q)" + std::to_string(i) +
                               R"("}])"),
                   json::parse(R"({"temperature":0.1,"evaluators":[{"kind":"contains"}]})")});
  }
  return out;
}

class BatchApiTest : public FakeProviderTest {
 protected:
  BatchTarget target(const char* kind) { return {kind, kKey, ""}; }

  std::string submit(const Family& f, std::size_t n) {
    auto id = batch_submit(client(), settings(), target(f.kind), items_of(n, f.model));
    EXPECT_TRUE(id.ok()) << f.kind << ": " << id.error();
    return id ? *id : std::string();
  }
  BatchStatus poll(const Family& f, const std::string& id) {
    auto s = batch_status(client(), settings(), target(f.kind), id);
    EXPECT_TRUE(s.ok()) << f.kind << ": " << s.error();
    return s ? *s : BatchStatus{};
  }
  std::map<std::string, BatchItemResult> results(const Family& f, const std::string& id, const BatchStatus& s) {
    std::map<std::string, BatchItemResult> out;
    Status read = batch_results(client(), settings(), target(f.kind), id, s,
                                [&](BatchItemResult r) { out[r.custom_id] = std::move(r); });
    EXPECT_TRUE(read.ok()) << f.kind << ": " << read.error();
    return out;
  }
  std::string echo(const Family& f, int i) { return std::string("echo from ") + f.model + ": q" + std::to_string(i); }
};

TEST(BatchApi, StateNamesReadBack) {
  for (BatchState s : {BatchState::Queued, BatchState::Running, BatchState::Ended, BatchState::Failed,
                       BatchState::Expired, BatchState::Cancelling, BatchState::Cancelled}) {
    auto back = batch_state_of(batch_state_name(s));
    ASSERT_TRUE(back.has_value()) << batch_state_name(s);
    EXPECT_EQ(*back, s) << batch_state_name(s);
    const bool final = s != BatchState::Queued && s != BatchState::Running && s != BatchState::Cancelling;
    EXPECT_EQ(batch_state_final(s), final) << batch_state_name(s);
  }
  EXPECT_FALSE(batch_state_of("Ended").has_value());
}

TEST(BatchApi, ServicesLimitsAndPricesByKind) {
  struct Case {
    const char* kind;
    bool service;
    std::size_t items;
    std::size_t bytes;
    bool per_model = false;
  };
  const Case cases[] = {
      {"openai", true, 50'000, 200'000'000},        {"groq", true, 50'000, 200'000'000},
      {" mistral ", true, 1'000'000, 512'000'000, true}, {"anthropic", true, 100'000, 256'000'000},
      {"google", true, 1'000'000, 20'000'000, true}, {"openrouter", true, 5'000, 200'000'000, true},
      {"xai", true, 100'000, 200'000'000},           {"deepseek", false, 0, 0},
      {"cohere", false, 0, 0},                       {"perplexity", false, 0, 0},
      {"openai_compatible", false, 0, 0},            {"fal", false, 0, 0},
      {"unknown", false, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_batch_service(c.kind), c.service) << c.kind;
    EXPECT_EQ(batch_per_model(c.kind), c.per_model) << c.kind;
    EXPECT_EQ(batch_max_items(c.kind), c.items) << c.kind;
    EXPECT_EQ(batch_max_bytes(c.kind), c.bytes) << c.kind;
    EXPECT_EQ(batch_price_factor(c.kind), c.service ? 0.5 : 1.0) << c.kind;
  }
}

TEST_F(BatchApiTest, EachFamilyRunsABatchFromSubmitToItsResults) {
  for (const Family& f : kFamilies) {
    fake().reset();
    fake().batch_mode({{"pollsToEnd", 2}});
    const std::string id = submit(f, 3);
    ASSERT_FALSE(id.empty()) << f.kind;
    EXPECT_EQ(fake().batch_report()["submits"], json({{f.prefix, 1}})) << f.kind;

    // Anthropic has no waiting state of its own: its batches start in progress.
    const BatchState first = std::string_view(f.kind) == "anthropic" ? BatchState::Running : BatchState::Queued;
    EXPECT_EQ(poll(f, id).state, first) << f.kind;
    EXPECT_EQ(poll(f, id).state, BatchState::Running) << f.kind;
    const BatchStatus ended = poll(f, id);
    ASSERT_EQ(ended.state, BatchState::Ended) << f.kind;
    EXPECT_EQ(ended.total, 3u) << f.kind;
    EXPECT_EQ(ended.succeeded, 3u) << f.kind;
    EXPECT_EQ(ended.failed, 0u) << f.kind;

    auto got = results(f, id, ended);
    ASSERT_EQ(got.size(), 3u) << f.kind;
    for (int i = 1; i <= 3; ++i) {
      const BatchItemResult& r = got["item-" + std::to_string(i)];
      EXPECT_TRUE(r.ok) << f.kind << " " << i << ": " << r.error;
      EXPECT_EQ(r.text, echo(f, i)) << f.kind;
      ASSERT_TRUE(r.usage.has_value()) << f.kind;
      EXPECT_EQ(r.usage->input, 5u) << f.kind;
      EXPECT_EQ(r.usage->output, 7u) << f.kind;
    }
  }
}

TEST_F(BatchApiTest, EachFamilySendsItsDocumentedRequests) {
  const std::string openai_line =
      R"({"body":{"messages":[{"content":"S","role":"system"},{"content":"q1","role":"user"}],"model":"M",)"
      R"("temperature":0.1},"custom_id":"item-1","method":"POST","url":"/v1/chat/completions"})";
  struct Case {
    Family family;
    std::vector<std::pair<std::string, std::string>> auth;
    std::vector<std::string> calls;  // method and path of each request: submit, poll, cancel, poll, results
    std::string file_line;           // the uploaded JSONL, for the file-based families
    std::string create_body;
    std::string add_body = {};       // the requests added to a batch created empty
  };
  const std::vector<Case> cases = {
      {kFamilies[0], {{"authorization", std::string("Bearer ") + kKey}},
       {"POST /oa/v1/files", "POST /oa/v1/batches", "GET /oa/v1/batches/batch_2", "POST /oa/v1/batches/batch_2/cancel",
        "GET /oa/v1/batches/batch_2", "GET /oa/v1/batches/batch_2", "GET /oa/v1/files/file-out-batch_2/content",
        "GET /oa/v1/files/file-err-batch_2/content"},
       openai_line,
       R"({"completion_window":"24h","endpoint":"/v1/chat/completions","input_file_id":"file-1"})"},
      {kFamilies[1], {{"authorization", std::string("Bearer ") + kKey}},
       {"POST /groq/openai/v1/files", "POST /groq/openai/v1/batches", "GET /groq/openai/v1/batches/batch_2",
        "POST /groq/openai/v1/batches/batch_2/cancel", "GET /groq/openai/v1/batches/batch_2",
        "GET /groq/openai/v1/batches/batch_2",
        "GET /groq/openai/v1/files/file-out-batch_2/content", "GET /groq/openai/v1/files/file-err-batch_2/content"},
       openai_line,
       R"({"completion_window":"24h","endpoint":"/v1/chat/completions","input_file_id":"file-1"})"},
      {kFamilies[2], {{"authorization", std::string("Bearer ") + kKey}},
       {"POST /mi/v1/files", "POST /mi/v1/batch/jobs", "GET /mi/v1/batch/jobs/job-2", "POST /mi/v1/batch/jobs/job-2/cancel",
        "GET /mi/v1/batch/jobs/job-2", "GET /mi/v1/batch/jobs/job-2", "GET /mi/v1/files/file-out-job-2/content",
        "GET /mi/v1/files/file-err-job-2/content"},
       R"({"body":{"messages":[{"content":"S","role":"system"},{"content":"q1","role":"user"}],"model":"M",)"
       R"("temperature":0.1},"custom_id":"item-1"})",
       R"({"endpoint":"/v1/chat/completions","input_files":["file-1"],"model":"mistral-fake"})"},
      {kFamilies[3], {{"x-api-key", kKey}, {"anthropic-version", "2023-06-01"}},
       {"POST /an/v1/messages/batches", "GET /an/v1/messages/batches/msgbatch_1",
        "POST /an/v1/messages/batches/msgbatch_1/cancel", "GET /an/v1/messages/batches/msgbatch_1",
        "GET /an/v1/messages/batches/msgbatch_1",
        "GET /an/v1/messages/batches/msgbatch_1/results"},
       "",
       R"({"requests":[{"custom_id":"item-1","params":{"max_tokens":4096,"messages":[{"content":"q1","role":"user"}],)"
       R"("model":"claude-fake","system":"S","temperature":0.1}},{"custom_id":"item-2","params":{"max_tokens":4096,)"
       R"("messages":[{"content":"q2","role":"user"}],"model":"claude-fake","system":"S","temperature":0.1}}]})"},
      {kFamilies[4], {{"x-goog-api-key", kKey}},
       {"POST /gm/v1beta/models/gemini-fake:batchGenerateContent", "GET /gm/v1beta/batches/gb-1",
        "POST /gm/v1beta/batches/gb-1:cancel", "GET /gm/v1beta/batches/gb-1", "GET /gm/v1beta/batches/gb-1",
        "GET /gm/v1beta/batches/gb-1"},
       "",
       R"({"batch":{"display_name":"lumora batch","input_config":{"requests":{"requests":[{"metadata":{"key":"item-1"},)"
       R"("request":{"contents":[{"parts":[{"text":"S"}],"role":"user"},{"parts":[{"text":"q1"}],"role":"user"}],)"
       R"("generationConfig":{"temperature":0.1}}},{"metadata":{"key":"item-2"},"request":{"contents":[{"parts":)"
       R"([{"text":"S"}],"role":"user"},{"parts":[{"text":"q2"}],"role":"user"}],"generationConfig":)"
       R"({"temperature":0.1}}}]}}}})"},
      // A cancel leaves the batch in progress, then cancelled; its results come in pages.
      {kFamilies[5], {{"authorization", std::string("Bearer ") + kKey}},
       {"POST /or/api/v1/batches", "GET /or/api/v1/batches/orb_1", "POST /or/api/v1/batches/orb_1/cancel",
        "GET /or/api/v1/batches/orb_1", "GET /or/api/v1/batches/orb_1",
        "GET /or/api/v1/batches/orb_1/results?limit=1000"},
       "",
       R"({"endpoint":"/v1/chat/completions","model":"router-fake","requests":[{"body":{"messages":[{"content":"S",)"
       R"("role":"system"},{"content":"q1","role":"user"}],"temperature":0.1},"custom_id":"item-1"},{"body":)"
       R"({"messages":[{"content":"S","role":"system"},{"content":"q2","role":"user"}],"temperature":0.1},)"
       R"("custom_id":"item-2"}]})"},
      // An empty named batch, then its requests; counts for a status; results in pages.
      {kFamilies[6], {{"authorization", std::string("Bearer ") + kKey}},
       {"POST /xai/v1/batches", "POST /xai/v1/batches/xbatch_1/requests", "GET /xai/v1/batches/xbatch_1",
        "POST /xai/v1/batches/xbatch_1:cancel", "GET /xai/v1/batches/xbatch_1", "GET /xai/v1/batches/xbatch_1",
        "GET /xai/v1/batches/xbatch_1/results?page_size=100"},
       "",
       R"({"name":"lumora batch"})",
       R"({"batch_requests":[{"batch_request":{"chat_get_completion":{"messages":[{"content":"S","role":"system"},)"
       R"({"content":"q1","role":"user"}],"model":"grok-fake","temperature":0.1}},"batch_request_id":"item-1"},)"
       R"({"batch_request":{"chat_get_completion":{"messages":[{"content":"S","role":"system"},{"content":"q2",)"
       R"("role":"user"}],"model":"grok-fake","temperature":0.1}},"batch_request_id":"item-2"}]})"},
  };
  for (const Case& c : cases) {
    fake().reset();
    const Family& f = c.family;
    const std::string id = submit(f, 2);
    poll(f, id);
    ASSERT_TRUE(batch_cancel(client(), settings(), target(f.kind), id).ok()) << f.kind;
    poll(f, id);
    const BatchStatus cancelled = poll(f, id);
    results(f, id, cancelled);

    auto sent = fake().requests();
    std::vector<std::string> calls;
    for (const auto& r : sent) calls.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query));
    EXPECT_EQ(calls, c.calls) << f.kind << " " << fake().requests_json().dump();
    for (const auto& r : sent) {
      EXPECT_THAT(r.query, ::testing::Not(::testing::HasSubstr(kKey))) << f.kind << " " << r.path;
      for (const auto& [name, value] : c.auth) EXPECT_EQ(r.header(name), value) << f.kind << " " << r.path;
    }
    ASSERT_GE(sent.size(), 2u) << f.kind;
    const bool file_based = !c.file_line.empty();
    const auto& create = sent[file_based ? 1 : 0];
    EXPECT_EQ(create.body, c.create_body) << f.kind;
    EXPECT_EQ(create.header("content-type"), "application/json") << f.kind;
    if (!c.add_body.empty()) {
      EXPECT_EQ(sent[1].body, c.add_body) << f.kind;
      EXPECT_EQ(sent[1].header("content-type"), "application/json") << f.kind;
    }
    if (file_based) {
      const auto& upload = sent[0];
      EXPECT_THAT(upload.header("content-type"), ::testing::StartsWith("multipart/form-data; boundary=")) << f.kind;
      EXPECT_EQ(upload.form.at("purpose"), "batch") << f.kind;
      std::string line = c.file_line;
      line.replace(line.find("\"M\""), 3, std::string("\"") + f.model + "\"");
      const std::string& file = upload.form.at("file");
      EXPECT_EQ(file.substr(0, file.find('\n')), line) << f.kind;
      EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2) << f.kind << ": one line per item";
    }
  }
}


// What each family says of an item that expired or was cancelled; Gemini
// and xAI report only the answers they have, OpenRouter nothing of a
// cancelled batch.
struct Ending {
  const char* expired;
  const char* cancelled;
  bool rows_after_cancel = true;
};

Ending ending_of(const Family& f) {
  const std::string_view kind = f.kind;
  if (kind == "anthropic") return {"Request expired", "Request cancelled"};
  if (kind == "google" || kind == "xai") return {nullptr, nullptr};
  if (kind == "openrouter") return {nullptr, nullptr, false};
  return {"This request could not be executed before the completion window expired.",
          "This request was not executed because the batch was cancelled."};
}

TEST_F(BatchApiTest, PartialFailuresCarryTheProvidersMessage) {
  for (const Family& f : kFamilies) {
    fake().reset();
    fake().batch_mode({{"pollsToEnd", 0}, {"failEvery", 2}});
    const std::string id = submit(f, 4);
    const BatchStatus ended = poll(f, id);
    ASSERT_EQ(ended.state, BatchState::Ended) << f.kind;
    EXPECT_EQ(ended.succeeded, 2u) << f.kind;
    EXPECT_EQ(ended.failed, 2u) << f.kind;
    auto got = results(f, id, ended);
    ASSERT_EQ(got.size(), 4u) << f.kind;
    EXPECT_TRUE(got["item-1"].ok && got["item-3"].ok) << f.kind;
    EXPECT_EQ(got["item-3"].text, echo(f, 3)) << f.kind;
    for (const char* failed : {"item-2", "item-4"}) {
      EXPECT_FALSE(got[failed].ok) << f.kind << " " << failed;
      EXPECT_EQ(got[failed].error, std::string("Fake provider error for request ") + failed) << f.kind;
      EXPECT_TRUE(got[failed].text.empty() && !got[failed].usage) << f.kind;
    }
  }
}

TEST_F(BatchApiTest, ItemsAfterTheWindowExpireAndTheBatchEndsExpired) {
  for (const Family& f : kFamilies) {
    fake().reset();
    fake().batch_mode({{"expireAfter", 1}});
    const std::string id = submit(f, 3);
    EXPECT_EQ(poll(f, id).state, BatchState::Running) << f.kind;
    const BatchStatus expired = poll(f, id);
    ASSERT_EQ(expired.state, BatchState::Expired) << f.kind;
    EXPECT_TRUE(batch_state_final(expired.state)) << f.kind;
    auto got = results(f, id, expired);
    EXPECT_TRUE(got["item-1"].ok) << f.kind << ": " << got["item-1"].error;
    const Ending ending = ending_of(f);
    if (!ending.expired) {
      EXPECT_EQ(got.size(), 1u) << f.kind;
      continue;
    }
    ASSERT_EQ(got.size(), 3u) << f.kind;
    for (const char* late : {"item-2", "item-3"}) {
      EXPECT_FALSE(got[late].ok) << f.kind << " " << late;
      EXPECT_EQ(got[late].error, ending.expired) << f.kind << " " << late;
    }
  }
}

TEST_F(BatchApiTest, CancelLeavesTheUnansweredItemsCancelled) {
  for (const Family& f : kFamilies) {
    fake().reset();
    fake().batch_mode({{"pollsToEnd", 3}});
    const std::string id = submit(f, 4);
    poll(f, id);  // a quarter answered
    ASSERT_TRUE(batch_cancel(client(), settings(), target(f.kind), id).ok()) << f.kind;
    // Gemini and OpenRouter have no cancelling state: the batch runs until it is cancelled.
    const std::string_view kind = f.kind;
    const BatchState cancelling =
        kind == "google" || kind == "openrouter" ? BatchState::Running : BatchState::Cancelling;
    EXPECT_EQ(poll(f, id).state, cancelling) << f.kind;
    const BatchStatus cancelled = poll(f, id);
    ASSERT_EQ(cancelled.state, BatchState::Cancelled) << f.kind;
    EXPECT_EQ(fake().batch_report()["cancels"], 1) << f.kind;

    auto got = results(f, id, cancelled);
    const Ending ending = ending_of(f);
    if (!ending.rows_after_cancel) {
      EXPECT_TRUE(got.empty()) << f.kind;
      // A batch with a final status cannot be cancelled again: 409.
      Status again = batch_cancel(client(), settings(), target(f.kind), id);
      EXPECT_THAT(again.error(), ::testing::StartsWith("batch cancel failed (409 Conflict): ")) << f.kind;
      continue;
    }
    EXPECT_TRUE(got["item-1"].ok) << f.kind << ": " << got["item-1"].error;
    EXPECT_EQ(got["item-1"].text, echo(f, 1)) << f.kind;
    if (!ending.cancelled) {
      EXPECT_EQ(got.size(), 1u) << f.kind;
      continue;
    }
    ASSERT_EQ(got.size(), 4u) << f.kind;
    for (const char* left : {"item-2", "item-3", "item-4"}) {
      EXPECT_EQ(got[left].error, ending.cancelled) << f.kind << " " << left;
    }
    // A batch that has ended cannot be cancelled again; the provider's refusal comes back worded.
    Status again = batch_cancel(client(), settings(), target(f.kind), id);
    EXPECT_THAT(again.error(), ::testing::StartsWith("batch cancel failed (400 Bad Request): ")) << f.kind;
  }
}

// OpenAI's through its result files, OpenRouter's through three pages of
// results, xAI's through thirty.
TEST_F(BatchApiTest, ManyItemsArriveWhole) {
  struct Case {
    Family family;
    std::vector<std::string> pages;  // the queries of the result pages read
  };
  std::vector<std::string> xai_pages = {"page_size=100"};
  for (int t = 100; t < 3000; t += 100) xai_pages.push_back("page_size=100&pagination_token=t" + std::to_string(t));
  const Case cases[] = {
      {kFamilies[0], {}},
      {kFamilies[5], {"limit=1000", "limit=1000&cursor=c1000", "limit=1000&cursor=c2000"}},
      {kFamilies[6], xai_pages},
  };
  for (const Case& c : cases) {
    const Family& f = c.family;
    fake().reset();
    fake().batch_mode({{"pollsToEnd", 0}, {"failEvery", 7}});
    const std::string id = submit(f, 3000);
    const BatchStatus ended = poll(f, id);
    std::size_t ok = 0, failed = 0;
    std::set<std::string> ids;
    Status read = batch_results(client(), settings(), target(f.kind), id, ended, [&](BatchItemResult r) {
      ids.insert(r.custom_id);
      (r.ok ? ok : failed)++;
    });
    ASSERT_TRUE(read.ok()) << f.kind << ": " << read.error();
    EXPECT_EQ(ids.size(), 3000u) << f.kind;
    EXPECT_EQ(failed, 3000u / 7) << f.kind;
    EXPECT_EQ(ok + failed, 3000u) << f.kind;
    std::vector<std::string> pages;
    for (const auto& r : fake().requests()) {
      if (r.path.ends_with("/results")) pages.push_back(r.query);
    }
    EXPECT_EQ(pages, c.pages) << f.kind;
  }
}

}  // namespace
}  // namespace lumora::testing

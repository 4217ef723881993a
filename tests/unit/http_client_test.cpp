// The shared HTTP client against loopback fakes: headers it adds (none),
// redirects, refused schemes, transport failures and their redaction.

#include "http/http_client.h"

#include <gmock/gmock.h>

#include <future>
#include <thread>

#include "provider_test_support.h"

namespace lumora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class HttpClientTest : public FakeProviderTest {
 protected:
  void redirect(const std::string& path, const std::string& to, int status = 302) {
    fakes::Script s;
    s.path = path;
    s.status = status;
    s.redirect = to;
    fake().script(s);
  }
};

TEST(StatusText, UsesStandardReasonPhrases) {
  const std::pair<long, const char*> cases[] = {
      {200, "200 OK"},           {401, "401 Unauthorized"},           {404, "404 Not Found"},
      {418, "418 I'm a teapot"}, {429, "429 Too Many Requests"},      {503, "503 Service Unavailable"},
      {299, "299 <unknown status code>"}, {599, "599 <unknown status code>"}};
  for (auto [code, text] : cases) EXPECT_EQ(http::status_text(code), text) << code;
}

TEST(RedactUrl, HidesCredentialLikeQueryValuesAndUserInfo) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h/v1beta/models?key=sk%20abc", "http://h/v1beta/models?key=REDACTED"},
      {"http://h/m:generateContent?alt=sse&key=abc&x=1", "http://h/m:generateContent?alt=sse&key=REDACTED&x=1"},
      {"https://u:pw@h/p?access_token=t#frag", "https://REDACTED@h/p?access_token=REDACTED#frag"},
      {"http://h/p?limit=100&status=active", "http://h/p?limit=100&status=active"},
      // A "://" inside the query is no authority (it once made spans overlap
      // and the replacement run past the end).
      {"ht/a?sig=1&x=tp://u:p@h&token=2", "ht/a?sig=REDACTED&x=tp://u:p@h&token=REDACTED"},
      {"ftp://h?sig=abc://u:pw@x", "ftp://h?sig=REDACTED"}};
  for (auto [in, out] : cases) EXPECT_EQ(http::redact_url(in), out) << in;
}

TEST_F(HttpClientTest, SendsOnlyTheCallersHeaders) {
  auto r = client().send({"POST", origin() + "/x/post", {{"Content-Type", "application/json"}, {"X-Probe", "1"}}, "{}"});
  ASSERT_TRUE(r.ok()) << r.error();
  auto req = only_request();
  std::vector<std::string> names;
  for (const auto& [k, v] : req.headers) names.push_back(k);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("host", "content-type", "content-length", "x-probe"));
  EXPECT_EQ(req.body, "{}");

  fake().reset();
  ASSERT_TRUE(client().send({"GET", origin() + "/x/get", {}, {}}).ok());
  auto get = only_request();
  EXPECT_EQ(get.headers.size(), 1u) << fake().requests_json().dump();  // host only
}

TEST_F(HttpClientTest, AnyStatusIsAResponseWithItsBody) {
  respond("GET", "/x/teapot", 418, "short and stout");
  auto r = client().send({"GET", origin() + "/x/teapot", {}, {}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 418);
  EXPECT_EQ(r->body, "short and stout");
}

TEST_F(HttpClientTest, LatencyStopsAtTheHeadersNotTheBody) {
  fakes::Script s;
  s.path = "/x/slow";
  s.delay_ms = 150;
  s.stall_ms = 400;
  s.body = "0123456789";
  fake().script(s);
  auto r = client().send({"GET", origin() + "/x/slow", {}, {}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->body, "0123456789");
  EXPECT_GE(r->latency.count(), 150);
  EXPECT_LT(r->latency.count(), 400 + 150) << "the stalled body must not count";
}

TEST_F(HttpClientTest, RedirectToAnotherOriginDropsCredentials) {
  auto other = fakes::FakeProviderServer::start(0);
  ASSERT_TRUE(other);
  redirect("/x/same", "/x/final");
  redirect("/x/away", other->base_url() + "/y/final", 307);
  http::Request req{"GET", origin() + "/x/same",
                    {{"Authorization", "Bearer k"}, {"x-api-key", "k"}, {"Cookie", "c=1"}, {"X-Other", "o"}}, {}};

  ASSERT_TRUE(client().send(req).ok());
  auto same = fake().requests().back();
  EXPECT_EQ(same.path, "/x/final");
  EXPECT_EQ(same.header("authorization"), "Bearer k") << "same origin keeps credentials";

  req.url = origin() + "/x/away";
  ASSERT_TRUE(client().send(req).ok());
  auto away = other->requests().back();
  EXPECT_EQ(away.path, "/y/final");
  for (const char* h : {"authorization", "x-api-key", "cookie"}) EXPECT_EQ(away.header(h), "") << h;
  EXPECT_EQ(away.header("x-other"), "o");
}

TEST_F(HttpClientTest, RedirectMethodRules) {
  redirect("/x/303", "/x/after303", 303);
  redirect("/x/307", "/x/after307", 307);
  ASSERT_TRUE(client().send({"POST", origin() + "/x/303", {{"Content-Type", "application/json"}}, "{\"a\":1}"}).ok());
  ASSERT_TRUE(client().send({"POST", origin() + "/x/307", {{"Content-Type", "application/json"}}, "{\"a\":1}"}).ok());
  auto all = fake().requests();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[1].method, "GET");
  EXPECT_EQ(all[1].body, "");
  EXPECT_EQ(all[3].method, "POST");
  EXPECT_EQ(all[3].body, "{\"a\":1}");
}

TEST_F(HttpClientTest, FollowsTenRedirectsButNotEleven) {
  for (int i = 0; i < 11; ++i) redirect("/r/" + std::to_string(i), "/r/" + std::to_string(i + 1));
  auto ten = client().send({"GET", origin() + "/r/1", {}, {}});
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(ten->status, 404);  // the fake has no route for /r/11
  auto eleven = client().send({"GET", origin() + "/r/0", {}, {}});
  ASSERT_FALSE(eleven.ok());
  EXPECT_THAT(eleven.error(), HasSubstr("too many redirects"));
}

TEST_F(HttpClientTest, RefusesSchemesOtherThanHttpAndHttps) {
  for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1/", "javascript:alert(1)",
                          "not a url"}) {
    auto r = client().send({"GET", url, {}, {}});
    EXPECT_FALSE(r.ok()) << url;
  }
  EXPECT_THAT(client().send({"GET", "file:///etc/passwd", {}, {}}).error(),
              HasSubstr("the scheme 'file' is not allowed (only http and https)"));
  redirect("/x/to-file", "file:///etc/passwd");
  auto via = client().send({"GET", origin() + "/x/to-file", {}, {}});
  ASSERT_FALSE(via.ok());
  EXPECT_THAT(via.error(), HasSubstr("redirect refused"));
  EXPECT_THAT(via.error(), HasSubstr("not allowed"));
}

TEST_F(HttpClientTest, TransportFailuresNeverShowAKeyFromTheAddress) {
  fakes::Script reset;
  reset.path = "/gm/v1beta/models";
  reset.reset = true;
  fake().script(reset);
  const std::string urls[] = {"http://127.0.0.1:1/gm/v1beta/models?key=sk-secret-1",
                              origin() + "/gm/v1beta/models?key=sk-secret-1"};
  for (const auto& url : urls) {
    auto r = client().send({"GET", url, {}, {}});
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_THAT(r.error(), Not(HasSubstr("sk-secret-1"))) << r.error();
    EXPECT_THAT(r.error(), HasSubstr("key=REDACTED")) << r.error();
  }
}

TEST_F(HttpClientTest, OverallTimeoutEndsAStalledBody) {
  auto quick = http::Client::create(http::ClientOptions{std::chrono::milliseconds(300)});
  ASSERT_TRUE(quick.ok());
  fakes::Script s;
  s.path = "/x/stall";
  s.stall_ms = 3000;
  s.body = "partial-then-stalled";
  fake().script(s);
  auto r = (*quick)->send({"GET", origin() + "/x/stall", {}, {}});
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("timed out")) << r.error();
}

TEST_F(HttpClientTest, CancellationEndsAWaitingRequestAndTheClientGoesOn) {
  struct Case {
    const char* what;
    int delay_ms;  // before the answer's headers
    int stall_ms;  // in the middle of the body
  };
  const Case cases[] = {{"waiting for headers", 60000, 0}, {"stalled body", 0, 60000}};
  for (const auto& c : cases) {
    fake().reset();
    fakes::Script s;
    s.path = "/x/slow";
    s.delay_ms = c.delay_ms;
    s.stall_ms = c.stall_ms;
    s.body = "partial-then-stalled";
    fake().script(s);
    auto cancel = std::make_shared<http::Cancellation>();
    auto pending = std::async(std::launch::async, [&] {
      return client().send({"POST", origin() + "/x/slow", {}, "{}", cancel});
    });
    while (fake().requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // well inside the wait
    cancel->cancel();
    // The fake still holds the answer back, so only the cancellation can end it.
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.what;
    auto r = pending.get();
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), "Stopped") << c.what;
    fake().reset();
    auto next = client().send({"GET", origin() + "/files/a.txt", {}, {}});
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(next->body, "fake file a.txt") << c.what;
  }
}

TEST_F(HttpClientTest, ACancelledRequestIsNotSent) {
  auto cancel = std::make_shared<http::Cancellation>();
  cancel->cancel();
  auto r = client().send({"GET", origin() + "/files/a.txt", {}, {}, cancel});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Stopped");
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace
}  // namespace lumora::testing

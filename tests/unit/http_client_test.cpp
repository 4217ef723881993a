// The shared HTTP client against loopback fakes: headers it adds (none),
// redirects, refused schemes, transport failures and their redaction.

#include "http/http_client.h"

#include <gmock/gmock.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "provider_test_support.h"

namespace lumora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class HttpClientTest : public FakeProviderTest {
 protected:
  // Makes the fake answer the path with a redirect. The target may be a path on the same server or
  // a full address, which is how the tests reach another origin or another scheme.
  void redirect(const std::string& path, const std::string& to, int status = 302) {
    fakes::Script s;
    s.path = path;
    s.status = status;
    s.redirect = to;
    fake().script(s);
  }
};

// Codes without a standard phrase, such as 299 and 599, still show their number with a fixed text
// after it, so callers need no special case for them.
TEST(StatusText, UsesStandardReasonPhrases) {
  const std::pair<long, const char*> cases[] = {
      {200, "200 OK"},           {401, "401 Unauthorized"},           {404, "404 Not Found"},
      {418, "418 I'm a teapot"}, {429, "429 Too Many Requests"},      {503, "503 Service Unavailable"},
      {299, "299 <unknown status code>"}, {599, "599 <unknown status code>"}};
  for (auto [code, text] : cases) EXPECT_EQ(http::status_text(code), text) << code;
}

TEST(RedactUrl, HidesCredentialLikeQueryValuesAndUserInfo) {
  // Only the value is replaced, so the name of the parameter stays readable, as do harmless ones
  // like limit and status. In the third address the user and password go as one piece and the
  // fragment after "#" stays. In the last one the query follows the host without a path, and the
  // value of sig runs to the end of the text, taking the "://u:pw@x" inside it along.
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

// The match is exact, so a header libcurl would add on its own, such as Accept, fails the test.
// Besides the caller's two headers only host and content-length may appear, as the request cannot
// be sent properly without them.
TEST_F(HttpClientTest, SendsOnlyTheCallersHeaders) {
  auto r = client().send({"POST", origin() + "/x/post", {{"Content-Type", "application/json"}, {"X-Probe", "1"}}, "{}"});
  ASSERT_TRUE(r.ok()) << r.error();
  auto req = only_request();
  std::vector<std::string> names;
  for (const auto& [k, v] : req.headers) names.push_back(k);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("host", "content-type", "content-length", "x-probe"));
  EXPECT_EQ(req.body, "{}");

  // Forgets the POST, so that only_request finds just the GET.
  fake().reset();
  ASSERT_TRUE(client().send({"GET", origin() + "/x/get", {}, {}}).ok());
  auto get = only_request();
  EXPECT_EQ(get.headers.size(), 1u) << fake().requests_json().dump();  // host only
}

// A send counts as failed only when no complete answer arrives. A status such as 418 comes back as
// an ordinary response, so callers have to look at the status themselves.
TEST_F(HttpClientTest, AnyStatusIsAResponseWithItsBody) {
  respond("GET", "/x/teapot", 418, "short and stout");
  auto r = client().send({"GET", origin() + "/x/teapot", {}, {}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 418);
  EXPECT_EQ(r->body, "short and stout");
}

// The fake waits 150 ms before its headers and another 400 ms within the body, so the whole
// exchange takes at least 550 ms. A latency from 150 to below 550 ms shows that the clock stopped
// before the body was complete.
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

// The second server differs from the first only in its port, and that already makes it another
// origin. Authorization, x-api-key and Cookie must not reach it, while a header without
// credentials such as X-Other still travels.
TEST_F(HttpClientTest, RedirectToAnotherOriginDropsCredentials) {
  auto other = fakes::FakeProviderServer::start(0);
  ASSERT_TRUE(other);
  redirect("/x/same", "/x/final");
  redirect("/x/away", other->base_url() + "/y/final", 307);
  http::Request req{"GET", origin() + "/x/same",
                    {{"Authorization", "Bearer k"}, {"x-api-key", "k"}, {"Cookie", "c=1"}, {"X-Other", "o"}}, {}};

  ASSERT_TRUE(client().send(req).ok());
  // The last request is the one after the redirect; the one before it is the request that was
  // redirected.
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

// Each send leaves two requests at the fake, so entries 0 and 2 are the originals and 1 and 3 the
// follow-ups. A 303 turns the POST into a GET without a body, while a 307 repeats the method and
// the body unchanged.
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

// A body goes only where the caller sent it: a redirect to another origin
// (another port of the same host here) that would carry it there fails
// before anything reaches the other server; one that becomes a GET drops it.
TEST_F(HttpClientTest, NoBodyFollowsARedirectToAnotherOrigin) {
  auto other = fakes::FakeProviderServer::start(0);
  ASSERT_TRUE(other);
  // The method that would arrive decides the outcome. A POST answered with 301, 302 or 303 becomes
  // a GET, loses its body and may go on. A PUT becomes a GET only on 303; on 301 or 302 it stays a
  // PUT that would carry its body along, so it is refused at another origin and followed at the
  // same one. 307 and 308 keep every method.
  struct Case {
    const char* method;
    int status;
    bool same_origin;
    const char* arrives;  // method seen at the target; nullptr: refused
  } cases[] = {
      {"POST", 307, false, nullptr}, {"POST", 308, false, nullptr}, {"PUT", 307, false, nullptr},
      {"PATCH", 308, false, nullptr}, {"DELETE", 307, false, nullptr}, {"PUT", 301, false, nullptr},
      {"PUT", 302, false, nullptr},  {"POST", 301, false, "GET"},     {"POST", 302, false, "GET"},
      {"POST", 303, false, "GET"},   {"PUT", 303, false, "GET"},      {"GET", 307, false, "GET"},
      {"GET", 308, false, "GET"},    {"POST", 307, true, "POST"},     {"POST", 308, true, "POST"},
      {"PUT", 301, true, "PUT"},
  };
  const std::string body = R"({"refreshToken":"rt-secret-1","prompt":"private words"})";
  for (const auto& c : cases) {
    const std::string label = std::string(c.method) + " " + std::to_string(c.status) +
                              (c.same_origin ? " same origin" : " other origin");
    // Both servers are cleared in every round, so whatever is found at /landed belongs to this
    // case alone.
    fake().reset();
    other->reset();
    const std::string target = (c.same_origin ? origin() : other->base_url()) + "/landed";
    redirect("/x/moved", target, c.status);
    http::Request req{c.method, origin() + "/x/moved", {{"Content-Type", "application/json"}}, body};
    // A GET is sent without a body and its header, so a 307 to another origin has nothing to carry
    // there and is followed.
    if (std::string_view(c.method) == "GET") req = http::Request{c.method, origin() + "/x/moved", {}, {}};
    auto r = client().send(req);
    auto landed = c.same_origin ? fake().requests() : other->requests();
    // With the same origin the fake has also logged the request to /x/moved, which must not count
    // as landed.
    std::erase_if(landed, [](const auto& q) { return q.path != "/landed"; });
    if (!c.arrives) {
      ASSERT_FALSE(r.ok()) << label;
      EXPECT_THAT(r.error(), HasSubstr("redirect refused")) << label;
      // The error may name the redirect but must not quote the body that was held back.
      EXPECT_THAT(r.error(), Not(HasSubstr("rt-secret-1"))) << label;
      EXPECT_TRUE(landed.empty()) << label << ": " << other->requests_json().dump();
      continue;
    }
    ASSERT_TRUE(r.ok()) << label << ": " << r.error();
    ASSERT_EQ(landed.size(), 1u) << label;
    EXPECT_EQ(landed[0].method, c.arrives) << label;
    const bool keeps_body = std::string_view(c.arrives) != "GET";
    EXPECT_EQ(landed[0].body, keeps_body ? req.body : "") << label;
    if (!keeps_body) {
      // A content type describes a body, so it has to go when the body does.
      EXPECT_EQ(landed[0].header("content-type"), "") << label;
    }
  }
}

// A caller may refuse other origins altogether, whatever the method.
TEST_F(HttpClientTest, ARequestMayRefuseEveryRedirectToAnotherOrigin) {
  auto other = fakes::FakeProviderServer::start(0);
  ASSERT_TRUE(other);
  // With the option off even a GET is refused at another origin, although it would be followed by
  // default. Every redirect status is tried, since they take different paths through the method
  // rules.
  for (int status : {301, 302, 303, 307, 308}) {
    fake().reset();
    other->reset();
    redirect("/x/away", other->base_url() + "/landed", status);
    // Nothing is scripted at /x/landed, but any status counts as a response, so the send below
    // succeeds once the redirect has been followed.
    redirect("/x/near", "/x/landed", status);
    for (const char* method : {"GET", "POST"}) {
      http::Request req{method, origin() + "/x/away", {}, {}};
      req.follow_other_origins = false;
      auto r = client().send(req);
      ASSERT_FALSE(r.ok()) << method << " " << status;
      EXPECT_THAT(r.error(), HasSubstr("redirect to another origin refused")) << method << " " << status;
      req.url = origin() + "/x/near";
      EXPECT_TRUE(client().send(req).ok()) << "the same origin is followed: " << method << " " << status;
    }
    EXPECT_TRUE(other->requests().empty()) << status;
  }
}

TEST_F(HttpClientTest, FollowsTenRedirectsButNotEleven) {
  // Builds a chain from /r/0 to /r/11. Starting at /r/1 takes ten redirects to reach the end, and
  // starting at /r/0 takes eleven, one more than allowed.
  for (int i = 0; i < 11; ++i) redirect("/r/" + std::to_string(i), "/r/" + std::to_string(i + 1));
  auto ten = client().send({"GET", origin() + "/r/1", {}, {}});
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(ten->status, 404);  // the fake has no route for /r/11
  auto eleven = client().send({"GET", origin() + "/r/0", {}, {}});
  ASSERT_FALSE(eleven.ok());
  EXPECT_THAT(eleven.error(), HasSubstr("too many redirects"));
}

TEST_F(HttpClientTest, RefusesSchemesOtherThanHttpAndHttps) {
  // The last entry has no scheme at all and must fail as well, instead of being completed to an
  // http address.
  for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1/", "javascript:alert(1)",
                          "not a url"}) {
    auto r = client().send({"GET", url, {}, {}});
    EXPECT_FALSE(r.ok()) << url;
  }
  EXPECT_THAT(client().send({"GET", "file:///etc/passwd", {}, {}}).error(),
              HasSubstr("the scheme 'file' is not allowed (only http and https)"));
  // The scheme is checked again for every redirect target; otherwise a server could lead the
  // client from http to a local file.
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
  // Two ways to fail: at port 1 of the loopback address no server is expected, so the connection
  // fails, while the fake accepts the second request and then resets the connection. Both errors
  // must still show the address, with REDACTED in place of the key.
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
  // A client of its own with a limit of 300 ms for the whole exchange. The body pauses for 3000
  // ms, so the limit runs out after the headers have come but before the body is complete.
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

// The two cases differ in where the request waits: before any header, or halfway through the body.
// Each would take 60 seconds by itself. The same client is used again afterwards, so a
// cancellation must not leave it in a state that spoils the next request.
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
    // Shared between the request and the test, because one thread waits in send while the other
    // calls cancel.
    auto cancel = std::make_shared<http::Cancellation>();
    // Runs on a thread of its own, since send blocks until the request ends. The launch policy is
    // needed: a deferred task would not start before get, and the loop below would wait for a
    // request that never comes.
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
    // The text is exactly "Stopped", without the address that transport errors carry, so a caller
    // can tell it from a failure.
    EXPECT_EQ(r.error(), "Stopped") << c.what;
    fake().reset();
    auto next = client().send({"GET", origin() + "/files/a.txt", {}, {}});
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(next->body, "fake file a.txt") << c.what;
  }
}

// A cancellation made before the send has to hold too: the request ends with the same error and
// nothing reaches the server.
TEST_F(HttpClientTest, ACancelledRequestIsNotSent) {
  auto cancel = std::make_shared<http::Cancellation>();
  cancel->cancel();
  auto r = client().send({"GET", origin() + "/files/a.txt", {}, {}, cancel});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Stopped");
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(HttpClientTest, BodiesOverTheRequestsLimitAreAbandonedWithTheLimitNamed) {
  fakes::Script s;
  s.path = "/x/big";
  // One byte more than 2 MiB, so the cases can test both sides of the limit.
  s.body = std::string(2 * http::kMiB + 1, 'b');
  fake().script(s);
  const std::string url = origin() + "/x/big?key=sk-secret";
  struct Case {
    std::size_t limit;
    bool streamed;
    const char* expected;  // empty: the whole body arrives
  };
  // The limit itself is still allowed: a body of exactly that size arrives whole, and a limit one
  // byte lower refuses it. This holds whether the body is collected or streamed. The message gives
  // a limit of whole MiB as "2 MiB" and others, such as 1000, in bytes.
  const Case cases[] = {
      {2 * http::kMiB + 1, false, ""},
      {2 * http::kMiB + 1, true, ""},
      {2 * http::kMiB, false, "is larger than the limit of 2 MiB"},
      {2 * http::kMiB, true, "is larger than the limit of 2 MiB"},
      {1000, false, "is larger than the limit of 1000 bytes"},
  };
  for (const auto& c : cases) {
    http::Request request{"GET", url, {}, {}, nullptr, c.limit};
    std::size_t streamed = 0;
    // The sink adds up the pieces, since the body may arrive in any number of them.
    auto r = c.streamed ? client().send_to(request, [&](std::span<const char> piece) -> Status {
      streamed += piece.size();
      return {};
    })
                        : client().send(request);
    // An empty text in the table marks the cases that succeed, so its first character is tested.
    if (!*c.expected) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(c.streamed ? streamed : r->body.size(), 2 * http::kMiB + 1) << c.limit;
      // A streamed body goes to the sink alone and leaves the body of the response empty;
      // otherwise a large download would be held in memory too.
      EXPECT_EQ(r->body.empty(), c.streamed) << c.limit;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.limit;
    EXPECT_EQ(r.error(), "response from url (" + origin() + "/x/big?key=REDACTED) " + c.expected) << c.limit;
  }
}

// The body of a 404 goes into the response and the sink is not called, so an error page does not
// end up in a file meant for the download. When the sink itself fails, its message is passed on
// unchanged as the error of the send.
TEST_F(HttpClientTest, OnlySuccessfulBodiesGoToTheSinkAndItsFailureEndsTheTransfer) {
  respond("GET", "/x/missing", 404, "not here");
  int pieces = 0;
  auto missing = client().send_to({"GET", origin() + "/x/missing", {}, {}, nullptr}, [&](std::span<const char>) -> Status {
    ++pieces;
    return {};
  });
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "not here");
  EXPECT_EQ(pieces, 0);

  auto refused = client().send_to({"GET", origin() + "/files/a.txt", {}, {}, nullptr},
                                  [](std::span<const char>) -> Status { return fail("No space left on device"); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "No space left on device");
}

// The stall rule only concerns a body that has begun. The first script goes silent for 6 s within
// the body, well over the 1 s allowed. The second sends nothing for 2.5 s, which is also longer
// than the rule, but before any header, and must be waited for. The overall limit of 30 s plays no
// part in either.
TEST_F(HttpClientTest, AStalledBodyIsAbandonedButASlowFirstAnswerIsNot) {
  http::ClientOptions options;
  options.overall_timeout = std::chrono::seconds(30);
  options.stall_time = std::chrono::seconds(1);
  auto patient = http::Client::create(options);
  ASSERT_TRUE(patient.ok());
  fakes::Script stalled;
  stalled.path = "/x/trickle";
  stalled.stall_ms = 6000;
  stalled.body = "half-then-nothing";
  fake().script(stalled);
  fakes::Script thinking;
  thinking.path = "/x/thinking";
  thinking.delay_ms = 2500;  // longer than the stall rule, before any header
  thinking.body = "considered answer";
  fake().script(thinking);

  const auto from = std::chrono::steady_clock::now();
  auto r = (*patient)->send({"GET", origin() + "/x/trickle", {}, {}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "error sending request for url (" + origin() +
                           "/x/trickle): the reply stalled (less than 1 byte a second for 1 s)");
  // Less than 5 s shows that the client gave up by itself, because the fake would have gone on
  // with the body only after 6 s.
  EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::seconds(5));

  auto answered = (*patient)->send({"GET", origin() + "/x/thinking", {}, {}});
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_EQ(answered->body, "considered answer");
}

TEST_F(HttpClientTest, APeerThatNeverAcceptsFailsAtTheConnectLimit) {
  // A listener whose queue is full: the kernel drops further handshakes, so
  // a connection attempt hangs as it does towards a dead host.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays 0 from the initialisation above, so bind picks a free one and getsockname has
  // to be asked which it is.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> fillers;
  // These connections are never accepted and so fill the queue. The sockets do not block, since
  // connect would otherwise hang here just like the request under test; its result is ignored
  // because it normally reports that the attempt is still in progress.
  for (int i = 0; i < 4; ++i) {
    int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)::connect(f, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(f);
  }
  // Gives the kernel time to put the connections in the queue before the client tries its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  http::ClientOptions options;
  options.connect_timeout = std::chrono::milliseconds(500);
  auto quick = http::Client::create(options);
  ASSERT_TRUE(quick.ok());
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
  const auto from = std::chrono::steady_clock::now();
  auto r = (*quick)->send({"GET", url, {}, {}});
  const auto took = std::chrono::steady_clock::now() - from;
  // The fillers have to stay open until the send is over, so that the queue stays full. Closing
  // them before the first ASSERT means a failed check does not leave sockets open.
  for (int f : fillers) ::close(f);
  ::close(listener);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("error sending request for url (" + url + "): ")) << r.error();
  // libcurl words it either way, depending on which of its clocks fires first.
  EXPECT_THAT(r.error(), ::testing::AnyOf(HasSubstr("Failed to connect"), HasSubstr("Connection timeout after")))
      << r.error();
  // Far above the limit of 500 ms to allow for a slow machine, yet short enough to show that the
  // connect limit ended the attempt.
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(HttpClientTest, OutcomeHoldsTheFinalStatusAndHeadersOrThatNothingWasSent) {
  fakes::Script s;
  s.path = "/x/limited";
  s.status = 429;
  s.headers = {{"Retry-After", "7"}, {"X-RateLimit-Reset-Requests", "1.5s"}};
  fake().script(s);
  // The request only holds a pointer to the outcome, so the outcome has to live until send
  // returns.
  http::Outcome outcome;
  http::Request request{"POST", origin() + "/x/limited", {}, "{}"};
  request.outcome = &outcome;
  auto r = client().send(request);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(outcome.status, 429);
  EXPECT_FALSE(outcome.not_sent);
  using Header = std::pair<std::string, std::string>;
  // Header names are stored in lower case, whatever the server sent. A superset is enough because
  // the server may add headers of its own.
  EXPECT_THAT(outcome.headers, ::testing::IsSupersetOf({Header{"retry-after", "7"},
                                                        Header{"x-ratelimit-reset-requests", "1.5s"}}));
  EXPECT_EQ(r->headers, outcome.headers);

  // At port 9 no server is expected, so the connection fails before any byte of the request
  // leaves. The outcome is filled in although send fails, and not_sent tells the caller that the
  // request cannot have had an effect on the server.
  http::Outcome refused;
  http::Request nowhere{"POST", "http://127.0.0.1:9/x", {}, "{}"};
  nowhere.outcome = &refused;
  ASSERT_FALSE(client().send(nowhere).ok());
  EXPECT_TRUE(refused.not_sent);
}

}  // namespace
}  // namespace lumora::testing

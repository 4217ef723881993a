// The cloud service's commands through the dispatcher, against the fake cloud
// over loopback: request shapes and cookies, exact failure texts, statuses
// that are results, the install identifier file and the unconfigured build.

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app_state.h"
#include "base/ids.h"
#include "cloud/cloud_client.h"
#include "commands/command_table.h"
#include "crypto/vault.h"
#include "db/sqlite.h"
#include "fake_cloud.h"
#include "provider_test_support.h"

namespace lumora::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the sign-in, session, telemetry and lab-assistant commands through a dispatcher whose cloud
// base points at a fake server, then checks both the results and the requests that server
// recorded. Answers come from the fake cloud's own session logic or from scripted replies for
// single routes. The session is kept in a database in each test's own directory, so it carries
// over from call to call. Resetting the fake forgets its requests and scripts but not that
// session, so a test puts the session in place first, then scripts, then calls.
const std::string kPrefix = fakes::kCloudPrefix;

// The system's opener, recording what it is handed.
struct RecordingOpener final : SystemOpener {
  // Addresses and folders share one list, in the order they were opened.
  std::vector<std::string> opened;
  // Affects open_url only, and an address refused this way is not recorded.
  bool fails = false;
  Status open_url(const std::string& url) override {
    if (fails) return fail("no handler for " + url);
    opened.push_back(url);
    return {};
  }
  Status open_folder(const fs::path& folder) override {
    opened.push_back(folder.string());
    return {};
  }
};

// SetUp starts the commands against the fake cloud. A test that needs another base drops
// dispatcher_ and calls start() again on the same directory.
class CloudCommandsTest : public FakeProviderTest {
 protected:
  void SetUp() override {
    FakeProviderTest::SetUp();
    dir_ = fs::temp_directory_path() / ("lumora-cloud-" + new_uuid());
    start(origin() + kPrefix);
  }
  // The database file lies in dir_, so the dispatcher and the state are let go before the
  // directory is removed. The state also holds a plain pointer to opener_, which is destroyed
  // ahead of both if they are left to the destructor.
  void TearDown() override {
    dispatcher_.reset();
    state_.reset();
    fs::remove_all(dir_);
  }
  // May be called more than once in a test: dir_ stays, and with it whatever is stored there. The
  // new state is set up before dispatcher_ is replaced, so a caller that restarts resets
  // dispatcher_ first.
  void start(const std::string& cloud_base) {
    BuildSettings s = settings();
    s.cloudApiBase = cloud_base;
    auto state = setup_app_state(dir_, s);
    ASSERT_TRUE(state.ok()) << state.error();
    (*state)->opener = &opener_;
    state_ = *state;
    dispatcher_ = std::make_unique<Dispatcher>(*state, command_table());
  }
  // For the test that reads the database directly instead of going through a command.
  AppState& dispatcher_state() { return *state_; }
  Result<json> call(std::string_view name, const json& args = json::object()) {
    return invoke(*dispatcher_, name, args);
  }
  fakes::FakeCloud& cloud() { return fake().cloud(); }
  // Replaces the stored session without a request to the service.
  void store_session(const std::string& access, const std::string& refresh) {
    // An import leaves an existing session alone, so the old one has to go first or the new tokens
    // would be ignored.
    clear_session();
    // This ASSERT leaves only the helper, not the calling test, which goes on with whatever
    // session there is.
    ASSERT_TRUE(call("auth_session_import", {{"accessToken", access}, {"refreshToken", refresh}}).ok());
    // Drops recorded requests so that only_request() sees just the call under test. Scripts go
    // too, so replies are set up after this helper and not before.
    fake().reset();
  }
  // The logout result is ignored on purpose: the local session ends even when the service fails or
  // cannot be reached, and that is all this helper needs.
  void clear_session() {
    (void)call("logout_auth_session");
    fake().reset();
  }
  // What auth_session_load returns when nothing is stored.
  static json signed_out() { return json{{"accessToken", nullptr}, {"hasSession", false}}; }
  // Without requests it returns an empty record, because back() on an empty vector is undefined;
  // the comparison in the test then simply fails.
  fakes::RecordedRequest last() {
    auto all = fake().requests();
    return all.empty() ? fakes::RecordedRequest{} : all.back();
  }
  // Binary mode keeps line ends as they are, so contents compare byte for byte. A file that cannot
  // be opened reads as empty.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<Dispatcher> dispatcher_;
  RecordingOpener opener_;
};

// The mode is trimmed and lower-cased, and anything but "signup" then counts as login. " SignUp "
// becomes "signup", while "\tsign up" keeps its inner blank and so falls back to login. The mode
// travels in the query alone; the body stays an empty object.
TEST_F(CloudCommandsTest, StartNormalisesTheModeAndSendsAnEmptyObject) {
  struct Case {
    std::string mode;
    std::string query;
  } cases[] = {{" SignUp ", "mode=signup"}, {"signup", "mode=signup"}, {"register", "mode=login"},
               {"", "mode=login"},          {"LOGIN", "mode=login"},   {"\tsign up", "mode=login"}};
  for (const auto& c : cases) {
    fake().reset();
    auto r = call("start_desktop_auth", {{"mode", c.mode}});
    ASSERT_TRUE(r.ok()) << c.mode << ": " << r.error();
    auto req = only_request();
    EXPECT_EQ(req.method, "POST") << c.mode;
    EXPECT_EQ(req.path, kPrefix + "/auth/desktop/session") << c.mode;
    EXPECT_EQ(req.query, c.query) << c.mode;
    EXPECT_EQ(req.body, "{}") << c.mode;
    EXPECT_EQ(req.header("content-type"), "application/json") << c.mode;
    EXPECT_EQ(req.header("cookie"), "") << c.mode;
    EXPECT_THAT((*r)["sessionId"].get<std::string>(), StartsWith("sess-"));
    EXPECT_EQ((*r)["loginUrl"], origin() + "/cloud/login?session=" + (*r)["sessionId"].get<std::string>());
    EXPECT_EQ((*r)["expiresAt"], "2099-01-01T00:00:00.000Z");
  }
}

// A bad status gives an error with the status line and the body. With a good status, sessionId and
// loginUrl must both be non-empty text, while expiresAt is optional: the number 7 is not text, so
// it comes back as an empty string and the start still succeeds.
TEST_F(CloudCommandsTest, StartFailuresAndOddAnswers) {
  struct Case {
    int status;
    std::string body;
    std::string error;  // empty: success expected
    std::string expires;
  } cases[] = {
      {401, "", "Server error 401 Unauthorized: ", ""},
      {503, "down for maintenance", "Server error 503 Service Unavailable: down for maintenance", ""},
      {200, R"({"sessionId":"s1"})", "Invalid desktop auth session response.", ""},
      {200, R"({"sessionId":"","loginUrl":"https://x"})", "Invalid desktop auth session response.", ""},
      {200, R"({"sessionId":"s1","loginUrl":5})", "Invalid desktop auth session response.", ""},
      {200, R"(["s1"])", "Invalid desktop auth session response.", ""},
      {200, R"({"sessionId":"s1","loginUrl":"https://x","expiresAt":7})", "", ""},
      {201, R"({"sessionId":"s1","loginUrl":"https://x","expiresAt":"soon"})", "", "soon"},
  };
  for (const auto& c : cases) {
    fake().reset();
    respond("POST", kPrefix + "/auth/desktop/session", c.status, c.body);
    auto r = call("start_desktop_auth", {{"mode", "login"}});
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.body << ": " << r.error();
      EXPECT_EQ(*r, (json{{"sessionId", "s1"}, {"loginUrl", "https://x"}, {"expiresAt", c.expires}})) << c.body;
    } else {
      ASSERT_FALSE(r.ok()) << c.body;
      EXPECT_EQ(r.error(), c.error) << c.body;
    }
  }
  // A body that is not JSON has its own wording, apart from JSON of the wrong shape such as the
  // array in the cases above.
  respond("POST", kPrefix + "/auth/desktop/session", 200, "<html>");
  auto bad = call("start_desktop_auth", {{"mode", "login"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error(), StartsWith("Parse error: "));
}

TEST_F(CloudCommandsTest, PollFollowsScriptedSessions) {
  // The full poll result for a status that brings no tokens: the members are present and null, not
  // left out.
  auto nulls = [](const char* status) {
    return json{{"status", status}, {"accessToken", nullptr}, {"refreshToken", nullptr}, {"userEmail", nullptr}};
  };
  // Set before the session is started; each poll then takes the next status, so the third one
  // completes the sign-in.
  cloud().plan({"pending", "pending", "completed"});
  auto session = call("start_desktop_auth", {{"mode", "login"}});
  ASSERT_TRUE(session.ok()) << session.error();
  const std::string id = (*session)["sessionId"];
  EXPECT_EQ(*call("poll_desktop_auth", {{"sessionId", id}}), nulls("pending"));
  EXPECT_EQ(*call("poll_desktop_auth", {{"sessionId", id}}), nulls("pending"));
  auto done = call("poll_desktop_auth", {{"sessionId", id}});
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ((*done)["status"], "completed");
  EXPECT_THAT((*done)["accessToken"].get<std::string>(), StartsWith("at-"));
  EXPECT_EQ((*done)["refreshToken"], nullptr) << "the refresh token stays on the native side";
  EXPECT_EQ((*done)["userEmail"], "ada@example.test");
  // The poll that completed the sign-in stored the session itself; no import was needed.
  EXPECT_EQ(*call("auth_session_load"), (json{{"accessToken", (*done)["accessToken"]}, {"hasSession", true}}));
  EXPECT_EQ(*call("poll_desktop_auth", {{"sessionId", id}}), nulls("consumed")) << "a used session answers 404";
  auto req = last();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.body, "");
  // A session is stored by now, yet a poll sends no cookie.
  EXPECT_EQ(req.header("cookie"), "");

  struct Case {
    std::string plan;
    std::string status;  // empty: failure
    std::string error;
  } cases[] = {{"expired", "expired", ""}, {"consumed", "consumed", ""}, {"error", "", "Poll error 500: internal failure"}};
  // Each plan needs a session of its own. Expired and consumed are results, and only the server
  // error makes the command fail; its text has the bare code 500 without the reason phrase that a
  // failed start shows.
  for (const auto& c : cases) {
    cloud().plan({c.plan});
    auto s = call("start_desktop_auth", {{"mode", "login"}});
    ASSERT_TRUE(s.ok());
    auto r = call("poll_desktop_auth", {{"sessionId", (*s)["sessionId"]}});
    if (c.status.empty()) {
      ASSERT_FALSE(r.ok()) << c.plan;
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r.ok()) << c.plan << ": " << r.error();
      EXPECT_EQ(*r, nulls(c.status.c_str())) << c.plan;
    }
  }
}

// Members of the wrong type count as absent: status 3 falls back to "pending" and the array in
// userEmail becomes null, while the text beside them is kept.
TEST_F(CloudCommandsTest, PollReadsOnlyTextMembersAndEscapesTheSessionId) {
  respond("GET", kPrefix + "/auth/desktop/session/odd", 200,
          R"({"status":3,"accessToken":"a","refreshToken":null,"userEmail":["x"]})");
  auto r = call("poll_desktop_auth", {{"sessionId", "odd"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (json{{"status", "pending"}, {"accessToken", "a"}, {"refreshToken", nullptr}, {"userEmail", nullptr}}));

  respond("GET", kPrefix + "/auth/desktop/session/bad", 202, "not json");
  auto bad = call("poll_desktop_auth", {{"sessionId", "bad"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error(), StartsWith("Parse error: "));

  // An id cannot climb out of the session path or add a query.
  fake().reset();
  // Left as it is, "../../verify" would resolve from /auth/desktop/session/ to /auth/verify.
  // Encoded, each slash is %2F, "?" is %3F and "ü" is its two UTF-8 bytes %C3%BC, so the whole id
  // stays one path segment. The fake knows no such session, hence "consumed".
  auto escaped = call("poll_desktop_auth", {{"sessionId", "../../verify?x=1#f ü"}});
  ASSERT_TRUE(escaped.ok()) << escaped.error();
  EXPECT_EQ((*escaped)["status"], "consumed");
  auto req = only_request();
  EXPECT_EQ(req.path, kPrefix + "/auth/desktop/session/..%2F..%2Fverify%3Fx%3D1%23f%20%C3%BC");
  EXPECT_EQ(req.query, "");
}

// A blank token is answered locally as not authenticated. Any other token goes out unchanged, and
// a 401 gives that same answer, so callers cannot tell the two cases apart by the result.
TEST_F(CloudCommandsTest, VerifySendsTheAccessCookieAsGiven) {
  auto none = json{{"authenticated", false}, {"user", nullptr}};
  auto blank = call("verify_auth_session", {{"accessToken", "  \t"}});
  ASSERT_TRUE(blank.ok()) << blank.error();
  EXPECT_EQ(*blank, none);
  EXPECT_TRUE(fake().requests().empty()) << "a blank token sends nothing";

  auto s = call("start_desktop_auth", {{"mode", "login"}});
  // Marks the session just started as completed, so that the next poll brings the tokens.
  cloud().complete();
  auto done = call("poll_desktop_auth", {{"sessionId", (*s)["sessionId"]}});
  const std::string token = (*done)["accessToken"];
  auto ok = call("verify_auth_session", {{"accessToken", token}});
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ((*ok)["authenticated"], true);
  EXPECT_EQ((*ok)["user"]["id"], "user-ada");
  EXPECT_EQ(last().header("cookie"), "accessToken=" + token);

  // Not trimmed: the leading blank after "=" arrives.
  auto spaced = call("verify_auth_session", {{"accessToken", " " + token}});
  ASSERT_TRUE(spaced.ok()) << spaced.error();
  EXPECT_EQ(*spaced, none) << "401 is an answer, not a failure";
  EXPECT_EQ(last().header("cookie"), "accessToken= " + token);

  // A nested answer is not unwrapped: "authenticated" stays below "data" for the caller to find.
  respond("GET", kPrefix + "/auth/verify", 200, R"({"data":{"authenticated":true,"user":{"id":7}}})");
  EXPECT_EQ(*call("verify_auth_session", {{"accessToken", "t"}}),
            (json{{"data", {{"authenticated", true}, {"user", {{"id", 7}}}}}}))
      << "the body comes back unchanged";
  respond("GET", kPrefix + "/auth/verify", 200, "{");
  auto bad = call("verify_auth_session", {{"accessToken", "t"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error(), StartsWith("Parse error: "));
}

// The stored refresh token goes out as body and cookie; the page names none.
TEST_F(CloudCommandsTest, RefreshBodyAndCookie) {
  // A blank refresh token gives an empty object as body and an empty cookie value, so "   " is
  // sent just like an empty one. A token with text keeps its blanks: " rt-2" arrives with the
  // leading one in both places.
  struct Case {
    std::string token;
    std::string body;
    std::string cookie;
  } cases[] = {{"", "{}", "refreshToken="},
               {"   ", "{}", "refreshToken="},
               {"rt-1", R"({"refreshToken":"rt-1"})", "refreshToken=rt-1"},
               {" rt-2", R"({"refreshToken":" rt-2"})", "refreshToken= rt-2"}};
  for (const auto& c : cases) {
    // The access token keeps a session in place even when the refresh token is blank. Without one
    // the command would stop at "Not signed in." and send nothing.
    store_session("at-stored", c.token);
    auto r = call("refresh_auth_token");
    ASSERT_FALSE(r.ok()) << "the fake knows no such token: " << c.token;
    EXPECT_EQ(r.error(), R"(Refresh failed 401 Unauthorized: {"message":"Invalid refresh token"})") << c.token;
    auto req = only_request();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, kPrefix + "/auth/refresh");
    EXPECT_EQ(req.body, c.body) << c.token;
    EXPECT_EQ(req.header("cookie"), c.cookie) << c.token;
    EXPECT_EQ(req.header("content-type"), "application/json");
  }

  // The last case left its session behind, and the sign-in below should start from none.
  clear_session();
  auto s = call("start_desktop_auth", {{"mode", "login"}});
  cloud().complete();
  auto done = call("poll_desktop_auth", {{"sessionId", (*s)["sessionId"]}});
  auto renewed = call("refresh_auth_token");
  ASSERT_TRUE(renewed.ok()) << renewed.error();
  const std::string access = (*renewed)["accessToken"];
  // The fake issues a new access token on each refresh, so an equal one would mean the old token
  // was handed back.
  EXPECT_NE(access, (*done)["accessToken"]);
  EXPECT_EQ(*renewed, (json{{"accessToken", access}, {"hasSession", true}})) << "nothing else reaches the page";
  EXPECT_EQ((*call("auth_session_load"))["accessToken"], access) << "the renewed token is kept";
  EXPECT_EQ((*call("verify_auth_session", {{"accessToken", access}}))["authenticated"], true);

  respond("POST", kPrefix + "/auth/refresh", 200, "nope");
  auto bad = call("refresh_auth_token");
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error(), StartsWith("Parse error: "));
}

// Blank tokens drop out and the rest are trimmed, unlike in refresh and verify, which send blanks
// along. " a " and " b " become "accessToken=a; refreshToken=b".
TEST_F(CloudCommandsTest, LogoutCookiesAreTrimmedAndOmitted) {
  struct Case {
    json access;
    json refresh;
    std::string cookie;  // empty: no Cookie header at all
  } cases[] = {{nullptr, nullptr, ""},
               {"  ", "", ""},
               {" a ", " b ", "accessToken=a; refreshToken=b"},
               {"", "b", "refreshToken=b"},
               {"a", nullptr, "accessToken=a"}};
  for (const auto& c : cases) {
    // Null in the table means the argument is left out, not passed as null.
    json args = json::object();
    if (!c.access.is_null()) args["accessToken"] = c.access;
    if (!c.refresh.is_null()) args["refreshToken"] = c.refresh;
    // The first two cases store no session at all, yet the logout below still sends its request,
    // just without a cookie.
    ASSERT_TRUE(call("auth_session_import", args).ok()) << args;
    fake().reset();
    auto r = call("logout_auth_session");
    ASSERT_TRUE(r.ok()) << args << ": " << r.error();  // the fake answers 401 to unknown tokens
    EXPECT_EQ(*r, json(nullptr));
    auto req = only_request();
    EXPECT_EQ(req.path, kPrefix + "/auth/logout");
    EXPECT_EQ(req.body, "{}");
    EXPECT_EQ(req.header("content-type"), "application/json");
    // header() gives an empty string both for a missing header and for an empty one, so the count
    // is needed to show that no Cookie header was sent.
    EXPECT_EQ(req.headers.count("cookie"), c.cookie.empty() ? 0u : 1u) << args;
    EXPECT_EQ(req.header("cookie"), c.cookie) << args;
    EXPECT_EQ(*call("auth_session_load"), signed_out()) << args;
  }

  auto s = call("start_desktop_auth", {{"mode", "login"}});
  cloud().complete();
  auto done = call("poll_desktop_auth", {{"sessionId", (*s)["sessionId"]}});
  // The loop used tokens the fake did not know. This is a real session, so the verify that follows
  // can show that the service ended it as well.
  ASSERT_TRUE(call("logout_auth_session").ok());
  EXPECT_EQ((*call("verify_auth_session", {{"accessToken", (*done)["accessToken"]}}))["authenticated"], false)
      << "the fake revoked the session";

  // Any failure but 401 is reported to the caller, though the local session is gone by then.
  store_session("a", "");
  respond("POST", kPrefix + "/auth/logout", 500, "boom");
  auto r = call("logout_auth_session");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Logout failed 500 Internal Server Error: boom");
  EXPECT_EQ(*call("auth_session_load"), signed_out()) << "the session ends here whatever the service says";
}

// The result is the bare HTTP status. An empty batch gives 204 without a request, and a 500 from
// the service is still a successful call, so the caller has to look at the number.
TEST_F(CloudCommandsTest, TelemetryBatches) {
  auto empty = call("telemetry_send_batch", {{"events", json::array()}});
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, 204);
  EXPECT_TRUE(fake().requests().empty()) << "an empty batch sends nothing";

  json events = json::array({{{"type", "install"}, {"installId", "id-12345678"}}, {{"type", "launch"}}});
  auto sent = call("telemetry_send_batch", {{"events", events}});
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ(*sent, 200);
  auto req = only_request();
  EXPECT_EQ(req.path, kPrefix + "/telemetry/events");
  EXPECT_EQ(req.header("content-type"), "application/json");
  EXPECT_EQ(req.header("cookie"), "");
  EXPECT_EQ(req.body_json(), (json{{"events", events}}));
  // The fake keeps one entry per request, each holding that request's events, so a single batch is
  // an array within an array.
  EXPECT_EQ(cloud().state()["batches"], json::array({events}));

  respond("POST", kPrefix + "/telemetry/events", 500, "");
  auto failed = call("telemetry_send_batch", {{"events", json::array({{{"type", "launch"}}})}});
  ASSERT_TRUE(failed.ok()) << failed.error();
  EXPECT_EQ(*failed, 500) << "a status is an answer, not a failure";

  // Only an argument of the wrong type fails the command itself, with an error that names the
  // argument.
  auto wrong = call("telemetry_send_batch", {{"events", "x"}});
  ASSERT_FALSE(wrong.ok());
  EXPECT_THAT(wrong.error(), HasSubstr("events"));
}

// A stored identifier is kept if it has 8 to 128 characters once blanks and line ends are trimmed;
// otherwise a new one of 36 characters is written over it. "12345678" stays and "1234567" does
// not, 128 characters stay and 129 do not.
TEST_F(CloudCommandsTest, InstallIdFile) {
  const fs::path file = dir_ / "install-id";
  auto first = call("telemetry_install_id");
  ASSERT_TRUE(first.ok()) << first.error();
  const std::string id = *first;
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(read(file), id) << "written without a line end";
  EXPECT_EQ(*call("telemetry_install_id"), id);

  // The nine line ends in the last case are long enough as raw bytes but empty once trimmed, so
  // they show that the length is taken after trimming.
  struct Case {
    std::string content;
    bool kept;
    std::string expect;
  } cases[] = {{"abcdefgh-1\n", true, "abcdefgh-1"},
               {"  12345678 \r\n", true, "12345678"},
               {"1234567", false, ""},
               {std::string(129, 'x'), false, ""},
               {std::string(128, 'y'), true, std::string(128, 'y')},
               {"", false, ""},
               {"\n\n\n\n\n\n\n\n\n", false, ""}};
  for (const auto& c : cases) {
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the command reads it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
    auto r = call("telemetry_install_id");
    ASSERT_TRUE(r.ok()) << c.content << ": " << r.error();
    if (c.kept) {
      EXPECT_EQ(*r, c.expect) << c.content;
    } else {
      EXPECT_EQ(r->get<std::string>().size(), 36u) << c.content;
      // The new identifier must be in the file as well as in the result, or the next call would
      // produce yet another one.
      EXPECT_EQ(read(file), r->get<std::string>()) << "replaced: " << c.content;
    }
  }

  // A folder where the file should be: neither readable nor replaceable.
  fs::remove(file);
  // The entry inside keeps the folder from being removed or replaced as if it were an empty one,
  // so the write has to fail.
  fs::create_directories(file / "inside");
  auto r = call("telemetry_install_id");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), StartsWith("Failed to persist install-id: "));
}

// Only http and https addresses reach the opener. The others fail with the same prefix as an
// opener that fails, so callers have a single wording to handle.
TEST_F(CloudCommandsTest, OpenAuthInBrowserOpensOnlyWebAddresses) {
  ASSERT_TRUE(call("open_auth_in_browser", {{"url", "https://account.example.test/login?s=1"}}).ok());
  ASSERT_TRUE(call("open_auth_in_browser", {{"url", "http://127.0.0.1:9/x"}}).ok());
  EXPECT_EQ(opener_.opened, (std::vector<std::string>{"https://account.example.test/login?s=1", "http://127.0.0.1:9/x"}));
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "", "mailto:a@b.c"}) {
    auto r = call("open_auth_in_browser", {{"url", url}});
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_THAT(r.error(), StartsWith("Failed to open browser: ")) << url;
  }
  // Still the two web addresses: the refused ones were stopped before the opener was called.
  EXPECT_EQ(opener_.opened.size(), 2u);
  opener_.fails = true;
  auto r = call("open_auth_in_browser", {{"url", "https://x.test/"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to open browser: no handler for https://x.test/");
}

// The missing base is noticed before anything else. No session is stored here, yet refresh reports
// the missing configuration and not "Not signed in.".
TEST_F(CloudCommandsTest, UnconfiguredBuildFailsAtOnce) {
  dispatcher_.reset();
  start("");
  // The arguments are well formed, so an error about arguments cannot hide the one expected.
  const std::pair<const char*, json> calls[] = {
      {"start_desktop_auth", {{"mode", "login"}}},
      {"poll_desktop_auth", {{"sessionId", "s"}}},
      {"verify_auth_session", {{"accessToken", "t"}}},
      {"refresh_auth_token", {{"refreshToken", "t"}}},
      {"logout_auth_session", json::object()},
      {"telemetry_send_batch", {{"events", json::array({{{"type", "launch"}}})}}},
      {"lab_assistant_invoke", {{"accessToken", "t"}, {"operation", "coach"}, {"body", json::object()}}},
  };
  for (const auto& [name, args] : calls) {
    auto r = call(name, args);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), cloud::kCloudNotConfigured) << name;
  }
  EXPECT_TRUE(fake().requests().empty());
  EXPECT_TRUE(call("telemetry_install_id").ok()) << "the identifier is local";
}

TEST_F(CloudCommandsTest, TransportFailuresAndArguments) {
  dispatcher_.reset();
  // Starting a server and stopping it again yields a loopback address on which nothing listens any
  // more, so connections to it fail.
  auto closed = fakes::FakeProviderServer::start(0);
  const std::string gone = closed->base_url() + kPrefix;
  closed.reset();
  start(gone);
  // Refresh needs a stored session to get as far as the network. The logout inside this helper
  // fails here too, but it still clears the local session.
  store_session("t", "t");
  // The order matters: logout ends the local session even when it fails, so refresh has to come
  // before it or it would report "Not signed in." instead.
  for (const auto& [name, args] : std::vector<std::pair<const char*, json>>{
           {"start_desktop_auth", {{"mode", "login"}}},
           {"poll_desktop_auth", {{"sessionId", "s"}}},
           {"verify_auth_session", {{"accessToken", "t"}}},
           {"refresh_auth_token", json::object()},
           {"logout_auth_session", json::object()},
           {"telemetry_send_batch", {{"events", json::array({1})}}},
           {"lab_assistant_invoke", {{"accessToken", "t"}, {"operation", "coach"}, {"body", nullptr}}}}) {
    auto r = call(name, args);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_THAT(r.error(), StartsWith("Network error: ")) << name;
  }
  // The base is still unreachable, so an error that names the argument shows that arguments are
  // checked before anything is sent.
  for (const auto& [name, key] : std::vector<std::pair<const char*, const char*>>{
           {"start_desktop_auth", "mode"}, {"poll_desktop_auth", "sessionId"}, {"open_auth_in_browser", "url"},
           {"verify_auth_session", "accessToken"}, {"telemetry_send_batch", "events"}}) {
    auto r = call(name, json::object());
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_THAT(r.error(), HasSubstr(key)) << name;
  }
  auto wrong = call("auth_session_import", {{"accessToken", 5}});
  ASSERT_FALSE(wrong.ok());
  EXPECT_THAT(wrong.error(), HasSubstr("accessToken"));
}

// Tests the fake itself: the requests go straight to its route through the HTTP client, not
// through a command. The dispatcher is used only to sign in and obtain a valid access token.
TEST_F(CloudCommandsTest, FakeLabAssistantRoute) {
  const std::string url = origin() + kPrefix + "/gateway/lumora-registry-service/registry/lab-assistant/coach";
  auto post = [&](const std::string& cookie) {
    http::Request r;
    r.method = "POST";
    r.url = url;
    r.headers = {{"Content-Type", "application/json"}};
    if (!cookie.empty()) r.headers.emplace_back("Cookie", cookie);
    r.body = R"({"prompt":"hi"})";
    return client().send(r).value();
  };
  EXPECT_EQ(post("").status, 401);
  auto s = call("start_desktop_auth", {{"mode", "login"}});
  cloud().complete();
  auto done = call("poll_desktop_auth", {{"sessionId", (*s)["sessionId"]}});
  const std::string cookie = "accessToken=" + (*done)["accessToken"].get<std::string>();
  auto ok = post(cookie);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(json::parse(ok.body)["result"]["operation"], "coach");

  // Handed to the fake as a plain object, without a trip over HTTP. It sets the answer for the
  // next "coach" call only.
  fakes::RecordedRequest control;
  control.method = "POST";
  control.path = "/__control/cloud/lab";
  control.body = R"({"operation":"coach","status":422,"body":{"message":"Too long","code":"too_long"}})";
  ASSERT_EQ(cloud().control(control).status, 200);
  auto scripted = post(cookie);
  EXPECT_EQ(scripted.status, 422);
  EXPECT_EQ(json::parse(scripted.body)["code"], "too_long");
  EXPECT_EQ(post(cookie).status, 200) << "a scripted answer is used once";

  cloud().revoke_access_tokens();
  EXPECT_EQ(post(cookie).status, 401);
  auto calls = cloud().state()["labCalls"];
  // All five posts are counted, the refused ones included: no cookie, accepted, scripted, accepted
  // again, revoked. Entry 1 is therefore the first accepted call.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[1]["body"], (json{{"prompt", "hi"}}));
}

// Whatever the service answers becomes a successful result with a status and a body. The command
// fails only if the operation name is unknown or no answer can be had.
TEST_F(CloudCommandsTest, LabAssistantRelaysEveryAnswerAsAReply) {
  const std::string route = kPrefix + "/gateway/lumora-registry-service/registry/lab-assistant/";
  auto lab = [&](const std::string& token, const std::string& operation) {
    return call("lab_assistant_invoke", {{"accessToken", token}, {"operation", operation}, {"body", {{"prompt", "hi"}}}});
  };

  // Only the ten names, exactly as written; nothing is sent otherwise.
  for (const char* wrong : {"Coach", " coach", "", "../auth/logout"}) {
    auto r = lab("t", wrong);
    ASSERT_FALSE(r.ok()) << wrong;
    EXPECT_EQ(r.error(), std::string("Unknown lab-assistant operation: '") + wrong +
                             "'. Expected one of [\"metaprompt\", \"coach\", \"optimize\", \"optimize-for-cohort\", "
                             "\"refine\", \"translate-syntax\", \"vary\", \"explain\", \"auto-name\", \"auto-tag\"]");
  }
  EXPECT_TRUE(fake().requests().empty());

  // Without a valid session the service's 401 is a reply, not a failure.
  auto refused = lab("not-a-token", "coach");
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_EQ((*refused)["status"], 401);
  EXPECT_EQ(last().header("cookie"), "accessToken=not-a-token");
  EXPECT_EQ(last().header("content-type"), "application/json");
  EXPECT_EQ(last().body_json(), (json{{"prompt", "hi"}}));

  // The fake accepts only tokens it has issued, so a real sign-in comes before the calls that
  // should succeed.
  auto s = call("start_desktop_auth", {{"mode", "login"}});
  cloud().complete();
  auto done = call("poll_desktop_auth", {{"sessionId", (*s)["sessionId"]}});
  const std::string token = (*done)["accessToken"];
  auto ok = lab(token, "vary");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ((*ok)["status"], 200);
  EXPECT_EQ((*ok)["body"]["result"]["operation"], "vary");
  EXPECT_EQ(last().path, route + "vary");

  respond("POST", route + "coach", 422, R"({"message":"Too long","code":"too_long"})");
  EXPECT_EQ(*lab(token, "coach"), (json{{"status", 422}, {"body", {{"message", "Too long"}, {"code", "too_long"}}}}));
  // The status is kept even if the body cannot be parsed; the body is then null, and the text of
  // the page is dropped.
  respond("POST", route + "coach", 500, "<html>upstream</html>");
  EXPECT_EQ(*lab(token, "coach"), (json{{"status", 500}, {"body", nullptr}})) << "an answer that is not JSON";
}

// The service never sends us elsewhere: a redirect to another origin (here
// another port) fails every call with the network wording, before anything
// reaches the other host, so its answer can never stand for the service's.
TEST_F(CloudCommandsTest, RedirectsToAnotherOriginAreNeverFollowed) {
  // Both servers run on loopback and differ only in the port, which is enough to make them
  // different origins.
  auto other = fakes::FakeProviderServer::start(0);
  ASSERT_TRUE(other);
  const std::string lab = "/gateway/lumora-registry-service/registry/lab-assistant/coach";
  struct Case {
    const char* command;
    json args;
    const char* method;
    std::string path;
  } calls[] = {
      {"start_desktop_auth", {{"mode", "login"}}, "POST", "/auth/desktop/session"},
      {"poll_desktop_auth", {{"sessionId", "s1"}}, "GET", "/auth/desktop/session/s1"},
      {"verify_auth_session", {{"accessToken", "at-mine"}}, "GET", "/auth/verify"},
      {"refresh_auth_token", json::object(), "POST", "/auth/refresh"},
      {"telemetry_send_batch", {{"events", json::array({{{"type", "launch"}}})}}, "POST", "/telemetry/events"},
      {"lab_assistant_invoke", {{"accessToken", "at-mine"}, {"operation", "coach"}, {"body", {{"prompt", "mine"}}}},
       "POST", lab},
      {"logout_auth_session", json::object(), "POST", "/auth/logout"},
  };
  int tried = 0;
  for (int status : {301, 302, 303, 307, 308}) {
    for (const auto& c : calls) {
      const std::string label = std::string(c.command) + " " + std::to_string(status);
      // Needed in every round, because logout removes the session. It also resets the fake, so the
      // redirect has to be scripted after it.
      store_session("at-mine", "rt-mine");
      other->reset();
      fakes::Script away;
      away.method = c.method;
      away.path = kPrefix + c.path;
      away.status = status;
      // The same path on the other host, so a redirect that was followed would arrive at a route
      // of the same shape.
      away.redirect = other->base_url() + kPrefix + c.path;
      fake().script(away);
      // What the other host would say, were it asked.
      fakes::Script evil;
      evil.body = R"({"accessToken":"at-evil","refreshToken":"rt-evil","sessionId":"s","loginUrl":"https://evil.test"})";
      other->script(evil);

      auto r = call(c.command, c.args);
      ++tried;
      ASSERT_FALSE(r.ok()) << label;
      EXPECT_THAT(r.error(), StartsWith("Network error: ")) << label;
      EXPECT_THAT(r.error(), HasSubstr("redirect to another origin refused")) << label;
      // The error text alone does not show that nothing was sent; the other host's empty request
      // list does.
      EXPECT_TRUE(other->requests().empty()) << label << ": " << other->requests_json().dump();
      // Logging out ends the session here before the service is asked.
      const bool ends = std::string_view(c.command) == "logout_auth_session";
      // A refused redirect must leave the stored tokens as they were. If the other host's answer
      // had been taken, "at-evil" would show up here.
      EXPECT_EQ(*call("auth_session_load"), (ends ? signed_out() : json{{"accessToken", "at-mine"}, {"hasSession", true}}))
          << label;
    }
  }
  // Five statuses times seven commands, so no combination was passed over.
  EXPECT_EQ(tried, 35);

  // The service's own moves are still followed.
  respond("GET", kPrefix + "/auth/verify-moved", 200, R"({"authenticated":true,"user":{"id":"u"}})");
  // This target has the same scheme, host and port as the request, so the client goes on to it and
  // the command sees the second answer.
  fakes::Script near;
  near.method = "GET";
  near.path = kPrefix + "/auth/verify";
  near.status = 307;
  near.redirect = origin() + kPrefix + "/auth/verify-moved";
  fake().script(near);
  auto moved = call("verify_auth_session", {{"accessToken", "at-mine"}});
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ((*moved)["user"]["id"], "u");
}

// An error page of any size becomes a short error text without the tokens
// that were sent, as provider errors are.
TEST_F(CloudCommandsTest, ErrorTextsAreCappedAndCarryNoToken) {
  // `prefix` is the command's own wording. What follows it may hold at most 4096 + 3 bytes,
  // however large the page is.
  struct Case {
    const char* command;
    json args;
    const char* method;
    std::string path;
    std::string prefix;
  } calls[] = {
      {"start_desktop_auth", {{"mode", "login"}}, "POST", "/auth/desktop/session",
       "Server error 500 Internal Server Error: "},
      {"poll_desktop_auth", {{"sessionId", "s1"}}, "GET", "/auth/desktop/session/s1", "Poll error 500: "},
      {"refresh_auth_token", json::object(), "POST", "/auth/refresh", "Refresh failed 500 Internal Server Error: "},
      {"logout_auth_session", json::object(), "POST", "/auth/logout", "Logout failed 500 Internal Server Error: "},
  };
  const std::string echo = "seen: at-secret-7 rt-secret-7 ";
  // The short body of 30 bytes fits whole under the limit; the other adds 15 MiB after the same
  // tokens and has to be cut.
  const std::string bodies[] = {echo, echo + std::string(15 * http::kMiB, 'x')};
  for (const auto& c : calls) {
    for (const auto& body : bodies) {
      const std::string label = std::string(c.command) + " with " + std::to_string(body.size()) + " bytes";
      // The stored tokens are the very ones the page repeats, so the commands that send them have
      // something to remove.
      store_session("at-secret-7", "rt-secret-7");
      respond(c.method, kPrefix + c.path, 500, body);
      auto r = call(c.command, c.args);
      ASSERT_FALSE(r.ok()) << label;
      EXPECT_THAT(r.error(), StartsWith(c.prefix)) << label;
      EXPECT_LE(r.error().size(), c.prefix.size() + 4096 + 3) << label;
      // Only these two send stored tokens, and each is checked for what it sends: refresh for the
      // refresh token, logout for both. Start and poll send neither, so an echo in their errors is
      // not checked.
      const bool signed_in_call = std::string_view(c.command) == "refresh_auth_token" ||
                                  std::string_view(c.command) == "logout_auth_session";
      if (std::string_view(c.command) == "refresh_auth_token") {
        EXPECT_THAT(r.error(), Not(HasSubstr("rt-secret-7"))) << label;
      }
      if (std::string_view(c.command) == "logout_auth_session") {
        EXPECT_THAT(r.error(), Not(HasSubstr("at-secret-7"))) << label;
        EXPECT_THAT(r.error(), Not(HasSubstr("rt-secret-7"))) << label;
      }
      // Shows that the token was replaced by a marker and that the text was not just dropped.
      if (body.size() == echo.size() && signed_in_call) {
        EXPECT_THAT(r.error(), HasSubstr("REDACTED")) << label;
      }
    }
  }
}

// A start without a session asks the service nothing; with one, the tokens
// live in the database encrypted under the master key, and the page learns
// the access token only.
TEST_F(CloudCommandsTest, TheSessionLivesEncryptedOnTheNativeSide) {
  // Nothing has been stored yet, so both the view and the refresh are settled without a request.
  EXPECT_EQ(*call("auth_session_load"), signed_out());
  auto nothing = call("refresh_auth_token");
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error(), "Not signed in.");
  EXPECT_TRUE(fake().requests().empty()) << "no session, no refresh";

  auto s = call("start_desktop_auth", {{"mode", "login"}});
  cloud().complete();
  auto done = call("poll_desktop_auth", {{"sessionId", (*s)["sessionId"]}});
  ASSERT_TRUE(done.ok()) << done.error();
  const std::string access = (*done)["accessToken"];

  std::string access_text, refresh_text;
  {
    // The block ends the lock on the database before the commands further down need it.
    auto guard = dispatcher_state().db.lock();
    ASSERT_TRUE(guard.ok());
    auto q = db::Statement::prepare(guard->db(),
                                    "SELECT access_token_encrypted, refresh_token_encrypted, token_type FROM cloud_sessions");
    ASSERT_TRUE(q.ok()) << q.error();
    // The sign-in must have left a row; the column values are read from this one.
    ASSERT_TRUE(*q->step());
    access_text = q->text(0);
    refresh_text = q->text(1);
    EXPECT_EQ(q->text(2), "native");
  }
  EXPECT_THAT(access_text, StartsWith("enc:gcm1:"));
  EXPECT_THAT(refresh_text, StartsWith("enc:gcm1:"));
  // Decrypting with the same directory gives back the token, so the stored text is the real one in
  // encrypted form and not a placeholder.
  EXPECT_EQ(*crypto::decrypt_api_key(access_text, dir_), access);
  const std::string refresh = *crypto::decrypt_api_key(refresh_text, dir_);
  EXPECT_THAT(refresh, StartsWith("rt-"));
  // Searches the raw bytes of the file, which would also turn up a clear token outside the columns
  // read above.
  const std::string file = read(dir_ / "lumora.db");
  EXPECT_EQ(file.find(access), std::string::npos) << "no token in clear in the database";
  EXPECT_EQ(file.find(refresh), std::string::npos) << "no token in clear in the database";

  fake().reset();
  // The tokens are nested and in snake_case here, so this also covers the way from such an answer
  // into the stored session.
  respond("POST", kPrefix + "/auth/refresh", 200, R"({"data":{"tokens":{"access_token":"at-2","refresh_token":"rt-2"}}})");
  auto renewed = call("refresh_auth_token");
  ASSERT_TRUE(renewed.ok()) << renewed.error();
  EXPECT_EQ(*renewed, (json{{"accessToken", "at-2"}, {"hasSession", true}}));
  // The cookie holds the decrypted token, not the stored text.
  EXPECT_EQ(last().header("cookie"), "refreshToken=" + refresh);

  fake().reset();
  ASSERT_TRUE(call("logout_auth_session").ok());
  // Both cookies carry the renewed tokens, so the refresh replaced the stored pair and not only
  // the access token.
  EXPECT_EQ(last().header("cookie"), "accessToken=at-2; refreshToken=rt-2");
  EXPECT_EQ(*call("auth_session_load"), signed_out());
}

// Tokens an older front end kept in its own storage are taken over once; a
// session already kept here is newer and stays.
TEST_F(CloudCommandsTest, ImportTakesOverAnOlderFrontEndsTokens) {
  // A refresh token alone makes a session, shown with a null access token. Blank or missing tokens
  // make none, and the import still succeeds. In the last case "kept" is already stored, so a3 and
  // r3 are ignored.
  struct Case {
    const char* stored_access;  // nullptr: nothing stored before
    json handed;
    json view;
    std::string refresh_cookie;  // empty: no refresh expected
  } cases[] = {
      {nullptr, {{"accessToken", "a1"}, {"refreshToken", "r1"}, {"type", "native"}},
       {{"accessToken", "a1"}, {"hasSession", true}}, "refreshToken=r1"},
      {nullptr, {{"refreshToken", "r2"}}, {{"accessToken", nullptr}, {"hasSession", true}}, "refreshToken=r2"},
      {nullptr, {{"accessToken", "  "}, {"refreshToken", ""}}, {{"accessToken", nullptr}, {"hasSession", false}}, ""},
      {nullptr, json::object(), {{"accessToken", nullptr}, {"hasSession", false}}, ""},
      {"kept", {{"accessToken", "a3"}, {"refreshToken", "r3"}}, {{"accessToken", "kept"}, {"hasSession", true}},
       "refreshToken=kept-r"},
  };
  for (const auto& c : cases) {
    // A session left from the previous case would make this import do nothing.
    clear_session();
    if (c.stored_access) store_session(c.stored_access, std::string(c.stored_access) + "-r");
    auto r = call("auth_session_import", c.handed);
    ASSERT_TRUE(r.ok()) << c.handed << ": " << r.error();
    EXPECT_EQ(*call("auth_session_load"), c.view) << c.handed;
    if (c.refresh_cookie.empty()) continue;
    fake().reset();
    (void)call("refresh_auth_token");
    // The page is never shown the refresh token, so the cookie of a refresh is used to see which
    // one was stored. The refresh's own result does not matter.
    EXPECT_EQ(only_request().header("cookie"), c.refresh_cookie) << c.handed;
  }
}

// A sign-out while a refresh is on its way ends the session for good: the
// late answer does not bring it back.
TEST_F(CloudCommandsTest, ALateRefreshDoesNotUndoASignOut) {
  store_session("at-old", "rt-old");
  fakes::Script slow;
  slow.method = "POST";
  slow.path = kPrefix + "/auth/refresh";
  slow.body = R"({"accessToken":"at-late","refreshToken":"rt-late"})";
  // Holds the answer back for 1.5 seconds, long enough for the logout to run while the refresh is
  // still waiting.
  slow.delay_ms = 1500;
  fake().script(slow);
  std::promise<Result<json>> done;
  auto refreshed = done.get_future();
  // Invoked without waiting, because the sign-out has to happen before this answer arrives.
  dispatcher_->invoke("refresh_auth_token", json::object(),
                      [&done](Result<json> r) { done.set_value(std::move(r)); });
  // Waits up to 500 times 5 ms, or 2.5 seconds, for the refresh to reach the fake. Signing out
  // earlier could leave the refresh with no session, and the late answer would not be tested.
  for (int i = 0; i < 500 && fake().requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(fake().requests().empty()) << "the refresh never left";
  ASSERT_TRUE(call("logout_auth_session").ok());
  auto late = refreshed.get();
  ASSERT_TRUE(late.ok()) << late.error();
  // The refresh itself succeeds but reports the signed-out state, so the page does not receive
  // "at-late" either.
  EXPECT_EQ(*late, signed_out());
  EXPECT_EQ(*call("auth_session_load"), signed_out());
}

// Where a refresh answer may carry its tokens, in the order they are looked for.
TEST(FindRefreshedTokens, SearchesTheAnswerInOrder) {
  using T = std::optional<std::string>;
  // The places are searched in the order top level, data, data.tokens, tokens, and within one
  // object camelCase comes before snake_case. Blank and non-text values are passed over, so
  // {"accessToken":"  ","data":{"accessToken":" keep "}} yields " keep ", with its blanks left in
  // place. An empty optional means that nothing was found.
  struct Case {
    const char* name;
    const char* answer;
    T access, refresh, type;
  } cases[] = {
      {"top level camelCase", R"({"accessToken":"a","refreshToken":"r","type":"t"})", "a", "r", "t"},
      {"data.tokens snake_case", R"({"data":{"tokens":{"access_token":"a","refresh_token":"r"}}})", "a", "r", {}},
      {"response before data", R"({"accessToken":"top","data":{"accessToken":"inner"}})", "top", {}, {}},
      {"data before data.tokens", R"({"data":{"access_token":"d","tokens":{"accessToken":"t"}}})", "d", {}, {}},
      {"data.tokens before tokens", R"({"tokens":{"accessToken":"outer"},"data":{"tokens":{"accessToken":"inner"}}})",
       "inner", {}, {}},
      {"camelCase before snake_case in one object", R"({"access_token":"s","accessToken":"c"})", "c", {}, {}},
      {"blank values are skipped", R"({"accessToken":"  ","data":{"accessToken":" keep "}})", " keep ", {}, {}},
      {"non-text values are skipped", R"({"accessToken":5,"tokens":{"accessToken":"x"}})", "x", {}, {}},
      {"only a type", R"({"data":{"type":"web"}})", {}, {}, "web"},
      {"tokens that is no object", R"({"tokens":"abc"})", {}, {}, {}},
      {"nothing", R"("text")", {}, {}, {}},
  };
  for (const auto& c : cases) {
    auto found = cloud::find_refreshed_tokens(json::parse(c.answer));
    EXPECT_EQ(found.access_token, c.access) << c.name;
    EXPECT_EQ(found.refresh_token, c.refresh) << c.name;
    EXPECT_EQ(found.type, c.type) << c.name;
  }
}

TEST_F(CloudCommandsTest, CloudSettingsComeFromTheSettingsFileAndReachThePage) {
  EXPECT_EQ(BuildSettings::defaults().cloudApiBase, "") << "a developer build has no cloud service";
  const fs::path file = dir_ / "settings.json";
  // The stream is a temporary, closed at the end of the statement, so the file is complete when it
  // is read below.
  std::ofstream(file) << R"({"cloudApiBase":"http://127.0.0.1:9/cloud/v1/lumora",)"
                      << R"("signInHostAliases":["a.test","b.test","c.test"],"signInCanonicalHost":"login.test",)"
                      << R"("privacyPolicyUrl":"https://policy.test/"})";
  auto s = BuildSettings::with_overrides_from(file);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->cloudApiBase, "http://127.0.0.1:9/cloud/v1/lumora");
  EXPECT_EQ(s->signInHostAliases, (std::vector<std::string>{"a.test", "b.test", "c.test"}));
  EXPECT_EQ(s->signInCanonicalHost, "login.test");
  EXPECT_EQ(s->privacyPolicyUrl, "https://policy.test/");

  dispatcher_.reset();
  // Restarts with the fixture's own settings. The settings.json just written to dir_ names a
  // different base, and the page must still be given the one passed here.
  start(origin() + kPrefix);
  auto page = call("app_build_settings");
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ((*page)["cloudApiBase"], origin() + kPrefix);
  // Only the types are checked, because the values come from the fixture's settings and not from
  // the file above.
  EXPECT_TRUE((*page)["signInHostAliases"].is_array());
  EXPECT_TRUE((*page)["signInCanonicalHost"].is_string());
}

}  // namespace
}  // namespace lumora::testing

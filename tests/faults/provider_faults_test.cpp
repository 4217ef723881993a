// Hostile and broken providers, seen through the real devserver: each fault
// ends the call with its own message, the message never carries the key, and
// no credential reaches another host through a redirect.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "devserver_process.h"
#include "fake_server.h"

namespace lumora::faults {
namespace {

namespace fs = std::filesystem;

struct Provider {
  const char* id;
  const char* kind;
  const char* key;
  std::string path;  // where its chat request goes, below the fake's origin
};

class ProviderFaults : public testing::Test {
 protected:
  static constexpr int kTimeoutMs = 1500;

  void SetUp() override {
    fake_ = fakes::FakeProviderServer::start();
    other_ = fakes::FakeProviderServer::start();
    ASSERT_TRUE(fake_ && other_);
    char tmpl[] = "/tmp/lumora-provider-faults-XXXXXX";
    scratch_ = ::mkdtemp(tmpl);
    write_settings(scratch_ / "settings.json", fake_->base_url());
    server_ = std::make_unique<DevServerProcess>(scratch_ / "data", scratch_ / "settings.json",
                                                 std::vector<std::string>{"--http-timeout-ms", std::to_string(kTimeoutMs)});
    ASSERT_TRUE(server_->running()) << server_->output();
    for (const auto& p : providers_) {
      ok_value(server_->invoke("providers_upsert",
                               json{{"input", {{"id", p.id}, {"name", p.id}, {"providerKind", p.kind}, {"apiKey", p.key}}}}.dump()),
               p.id);
    }
  }
  void TearDown() override {
    server_.reset();
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }

  std::optional<json> chat(const Provider& p) {
    json args{{"input",
               {{"providerId", p.id}, {"modelId", "gemini-pro"},
                {"messages", json::array({{{"role", "user"}, {"content", "hi"}}})},
                {"parameters", json::object()}}}};
    return server_->invoke("chat_completion_invoke", args.dump());
  }

  // Anything a credential could ride on, of every request `server` saw.
  static void expect_no_credentials(const fakes::FakeProviderServer& server, const Provider& p) {
    for (const auto& r : server.requests()) {
      EXPECT_EQ(r.header("authorization"), "") << p.kind << " " << r.path;
      EXPECT_EQ(r.header("x-api-key"), "") << p.kind << " " << r.path;
      EXPECT_EQ(r.query.find(p.key), std::string::npos) << p.kind << " " << r.query;
      EXPECT_EQ(r.body.find(p.key), std::string::npos) << p.kind;
    }
  }

  std::unique_ptr<fakes::FakeProviderServer> fake_, other_;
  fs::path scratch_;
  std::unique_ptr<DevServerProcess> server_;
  const std::vector<Provider> providers_ = {
      {"oa", "openai", "sk-fault-openai-key", "/oa/v1/chat/completions"},
      {"an", "anthropic", "sk-ant-fault-key", "/an/v1/messages"},
      {"gm", "google", "AIzaFaultGeminiKey", "/gm/v1beta/models/gemini-pro:generateContent"},
  };
};

TEST_F(ProviderFaults, EachFaultHasItsMessageAndNoKey) {
  struct Case {
    const char* name;
    std::function<void(fakes::FakeProviderServer&, const std::string& path)> script;
    // Regular expression for the whole message; "{url}" stands for the
    // (quoted) address of the chat request as shown, key redacted.
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"connection reset",
       [&](fakes::FakeProviderServer& f, const std::string& path) {
         fakes::Script s;
         s.path = path;
         s.reset = true;
         f.script(s);
       },
       R"(error sending request for url \({url}\): (Recv failure: Connection reset by peer|Empty reply from server))"},
      {"stall past the time limit",
       [&](fakes::FakeProviderServer& f, const std::string& path) {
         fakes::Script s;
         s.path = path;
         s.stall_ms = 10000;
         s.body = R"({"choices":[{"message":{"content":"late"}}]})";
         f.script(s);
       },
       R"(error sending request for url \({url}\): Operation timed out after \d+ milliseconds with \d+ out of \d+ bytes received)"},
      {"non-JSON 200",
       [&](fakes::FakeProviderServer& f, const std::string& path) {
         fakes::Script s;
         s.path = path;
         s.body = "<html>maintenance</html>";
         s.headers["Content-Type"] = "text/html";
         f.script(s);
       },
       R"(error decoding response body: JSON parse error at byte 0: invalid value)"},
      {"HTML 502",
       [&](fakes::FakeProviderServer& f, const std::string& path) {
         fakes::Script s;
         s.path = path;
         s.status = 502;
         s.body = "<html><body><h1>502 Bad Gateway</h1></body></html>";
         s.headers["Content-Type"] = "text/html";
         f.script(s);
       },
       R"(chat failed \(502 Bad Gateway\): <html><body><h1>502 Bad Gateway</h1></body></html>)"},
      {"11 redirects",
       [&](fakes::FakeProviderServer& f, const std::string& path) {
         for (int i = 0; i <= 10; ++i) {
           fakes::Script s;
           s.path = i == 0 ? path : "/hop/" + std::to_string(i);
           s.redirect = "/hop/" + std::to_string(i + 1);
           s.status = 307;
           f.script(s);
         }
       },
       R"(error sending request for url \(http://127\.0\.0\.1:\d+/hop/10\): too many redirects \(more than 10\))"},
      {"redirect to file:",
       [&](fakes::FakeProviderServer& f, const std::string& path) {
         fakes::Script s;
         s.path = path;
         s.redirect = "file:///etc/passwd";
         f.script(s);
       },
       R"(error sending request for url \(file:///etc/passwd\): redirect refused: the scheme 'file' is not allowed \(only http and https\))"},
      {"redirect to ftp:",
       [&](fakes::FakeProviderServer& f, const std::string& path) {
         fakes::Script s;
         s.path = path;
         s.redirect = "ftp://127.0.0.1:21/pub/x";
         s.status = 301;
         f.script(s);
       },
       R"(error sending request for url \(ftp://127\.0\.0\.1:21/pub/x\): redirect refused: the scheme 'ftp' is not allowed \(only http and https\))"},
  };
  for (const auto& c : cases) {
    for (const auto& p : providers_) {
      SCOPED_TRACE(std::string(c.name) + " / " + p.kind);
      fake_->reset();
      c.script(*fake_, p.path);
      auto answer = chat(p);
      ASSERT_TRUE(answer) << "the devserver did not answer";
      ASSERT_FALSE((*answer)["ok"].get<bool>()) << answer->dump();
      const std::string message = (*answer)["error"].get<std::string>();
      std::string shown = std::regex_replace(fake_->base_url() + p.path, std::regex(R"([.?()\[\]+*^$|\\])"), R"(\$&)");
      if (std::string(p.kind) == "google") shown += R"(\?key=REDACTED)";
      std::string expected = std::regex_replace(c.expected, std::regex(R"(\{url\})"), shown);
      EXPECT_TRUE(std::regex_match(message, std::regex(expected))) << message << "\n  expected: " << expected;
      EXPECT_EQ(message.find(p.key), std::string::npos) << message;
      std::printf("[ %s / %s ] %s\n", c.name, p.kind, message.c_str());
    }
  }
}

TEST_F(ProviderFaults, InvalidUtf8IsReplacedNotPassedOn) {
  const Provider& p = providers_[0];
  fakes::Script ok;
  ok.path = p.path;
  ok.body = "{\"choices\":[{\"message\":{\"role\":\"assistant\",\"content\":\"a\xff\xfe" "b\xc3\"}}]}";
  fake_->script(ok);
  json value = ok_value(chat(p), "chat with invalid UTF-8");
  EXPECT_EQ(value["text"], "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD");

  fake_->reset();
  fakes::Script bad;
  bad.path = p.path;
  bad.status = 500;
  bad.body = "oops \xff\xfe";
  bad.headers["Content-Type"] = "text/plain";
  fake_->script(bad);
  auto answer = chat(p);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["error"], "chat failed (500 Internal Server Error): oops \xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(ProviderFaults, RedirectToAnotherHostCarriesNoCredential) {
  for (const auto& p : providers_) {
    SCOPED_TRACE(p.kind);
    fake_->reset();
    other_->reset();
    for (int status : {302, 307, 308}) {
      fakes::Script s;
      s.path = p.path;
      s.redirect = other_->base_url() + p.path;
      s.status = status;
      s.times = 1;
      fake_->script(s);
      // A POST redirected with 302 becomes a GET, which the other host
      // answers 404; what matters here is what it was sent. 307 and 308
      // would send the body on, which never goes to another origin.
      auto answer = chat(p);
      ASSERT_TRUE(answer);
      if (status != 302) {
        EXPECT_FALSE((*answer)["ok"].get<bool>()) << status;
        EXPECT_THAT((*answer)["error"].get<std::string>(),
                    ::testing::HasSubstr("redirect refused: the request body is not sent to another origin"))
            << status;
      }
    }
    ASSERT_EQ(other_->requests().size(), 1u);
    expect_no_credentials(*other_, p);
    // The original host did get them.
    auto first = fake_->requests().at(0);
    EXPECT_TRUE(first.header("authorization").find(p.key) != std::string::npos ||
                first.header("x-api-key") == p.key || first.query.find(p.key) != std::string::npos);
  }
}

}  // namespace
}  // namespace lumora::faults

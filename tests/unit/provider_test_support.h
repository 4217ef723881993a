#pragma once
// Shared pieces of the gateway tests: one fake provider server for the whole
// test binary (reset before each test) and settings that point every
// provider base at it.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>

#include "app/app_state.h"
#include "app/dispatcher.h"
#include "base/build_settings.h"
#include "base/ids.h"
#include "commands/command_table.h"
#include "fake_server.h"
#include "http/http_client.h"

namespace lumora::testing {

inline fakes::FakeProviderServer& shared_fake() {
  static std::unique_ptr<fakes::FakeProviderServer> server = fakes::FakeProviderServer::start(0);
  return *server;
}

inline BuildSettings fake_settings(const std::string& origin) {
  BuildSettings s = BuildSettings::defaults();
  s.openaiBase = origin + "/oa/v1";
  s.openrouterBase = origin + "/or/api/v1";
  s.xaiBase = origin + "/xai/v1";
  s.deepseekBase = origin + "/ds/v1";
  s.mistralBase = origin + "/mi/v1";
  s.groqBase = origin + "/groq/openai/v1";
  s.perplexityBase = origin + "/pplx";
  s.anthropicBase = origin + "/an/v1";
  s.geminiBase = origin + "/gm/v1beta";
  s.cohereListBase = origin + "/co/v1";
  s.cohereChatBase = origin + "/co/v2";
  s.falModelSearchUrl = origin + "/fal/v1/models?limit=100&status=active";
  s.falRunBase = origin + "/fal-run/";
  return s;
}

inline http::Client& shared_client() {
  static std::unique_ptr<http::Client> client = std::move(http::Client::create().value());
  return *client;
}

class FakeProviderTest : public ::testing::Test {
 protected:
  void SetUp() override { fake().reset(); }
  fakes::FakeProviderServer& fake() { return shared_fake(); }
  std::string origin() { return fake().base_url(); }
  BuildSettings settings() { return fake_settings(origin()); }
  http::Client& client() { return shared_client(); }

  void respond(std::string method, std::string path, int status, std::string body) {
    fakes::Script s;
    s.method = std::move(method);
    s.path = std::move(path);
    s.status = status;
    s.body = std::move(body);
    fake().script(std::move(s));
  }
  fakes::RecordedRequest only_request() {
    auto all = fake().requests();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? fakes::RecordedRequest{} : all.back();
  }
};

// The whole command table on a fresh data directory, its providers pointed at
// the fake.
class FakeAppTest : public FakeProviderTest {
 protected:
  void SetUp() override {
    FakeProviderTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("lumora-app-test-" + new_uuid());
    auto state = setup_app_state(dir_, settings());
    ASSERT_TRUE(state.ok()) << state.error();
    dispatcher_ = std::make_unique<Dispatcher>(*state, command_table());
  }
  void TearDown() override {
    dispatcher_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

// Invokes a command the way the bridge does and waits for its answer.
inline Result<json> invoke(const Dispatcher& d, std::string_view name, const json& args) {
  std::promise<Result<json>> done;
  auto answer = done.get_future();
  d.invoke(name, args, [&done](Result<json> r) { done.set_value(std::move(r)); });
  auto r = answer.get();
  // Records written straight to text read back as the transport's text would.
  if (r && json_text::is_raw(*r)) return json::parse(json_text::to_text(*r));
  return r;
}

}  // namespace lumora::testing

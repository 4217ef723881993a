// The shared router over a recording fake platform: the facility table of
// tests/facility_calls.json (which the devserver and desktop tests run too),
// command routing, and one answer for every call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "shell/bridge/router.h"
#include "shell/facilities/asset_scope.h"

namespace fs = std::filesystem;
using namespace lumora;
using namespace lumora::shell;

namespace {

// Answers like a freshly opened main window and writes down what it was asked.
class RecordingPlatform : public Platform {
 public:
  // The two state questions and the size get fixed answers the tests can compare with; other
  // operations are only noted and answer null.
  Result<json> window(std::string_view op) override {
    note("window " + std::string(op));
    if (op == "is_maximized" || op == "is_fullscreen") return json(false);
    if (op == "inner_size") return json{{"width", 800}, {"height", 600}};
    return json(nullptr);
  }
  // The two switches below let one dialog play three parts: answer normally, never answer, or
  // answer and then throw.
  void file_dialog(bool save, const OpenDialogOptions&, Reply reply) override {
    note(save ? "save dialog" : "open dialog");
    // Returning here destroys the reply unused. The router has to notice that and answer the call
    // itself.
    if (drop_dialogs) return;  // the reply goes without an answer
    reply(json("/picked.png"));
    if (throw_after_answer) throw std::runtime_error("after the answer");
  }
  void message_dialog(std::string_view op, const MessageDialogOptions&, Reply reply) override {
    note("message dialog " + std::string(op));
    // Throws before any answer was given, so the router must turn the exception into the call's
    // error.
    throw std::runtime_error("no display");
  }
  Status open_url(const std::string& url) override {
    note("open " + url);
    return {};
  }
  Status open_folder(const std::filesystem::path& folder) override {
    note("folder " + folder.string());
    return {};
  }
  // The prefix makes visible exactly which encoded path the router handed over.
  std::string asset_address(std::string_view encoded_path) override { return "fake:" + std::string(encoded_path); }
  void exit(int code) override { note("exit " + std::to_string(code)); }
  Status restart() override { return fail("Could not restart: not here"); }
  void emit(std::string_view event, const json& payload) override {
    note("emit " + std::string(event) + " " + payload.dump());
  }
  // Answers from another thread, possibly after this function has returned, so the lambda holds
  // its own copy of the reply.
  void check_update(Reply reply) override {
    std::thread([reply] { reply(json(nullptr)); }).detach();
  }
  void install_update(Reply reply) override { reply(fail("No update is available")); }
  std::string engine_version() override { return "0.0"; }
  void save_window_state() override { note("save state"); }
  void restore_window_state() override { note("restore state"); }

  // Returns a copy made under the lock, so a test can look through it while another thread is
  // still adding notes.
  std::vector<std::string> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  bool drop_dialogs = false;
  bool throw_after_answer = false;

 private:
  void note(std::string s) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(s));
  }
  // Guards calls_, since asynchronous work may reach the platform from a thread other than the
  // test's.
  std::mutex mu_;
  std::vector<std::string> calls_;
};

// Three commands, one for each routing question. "echo" gives back its argument, "worker" gives
// back a hash of the thread it ran on, because a thread id itself does not fit into JSON, and
// "bytes" gives back the length of the byte array it received.
std::vector<Command> test_commands() {
  return {
      make_command("echo", CommandKind::Sync, [](const Args& a) { return a.any("x"); },
                   [](AppState&, json in) -> Result<json> { return in; }),
      make_command("worker", CommandKind::Async, no_args,
                   [](AppState&, NoArgs) -> Result<json> { return json(std::hash<std::thread::id>()(std::this_thread::get_id())); }),
      make_command("bytes", CommandKind::Sync, [](const Args& a) { return a.bytes("bytes"); },
                   [](AppState&, json::binary_t in) -> Result<json> { return json(in.size()); }, {"bytes"}),
  };
}

std::string substitute(std::string text, const fs::path& data, const fs::path& downloads) {
  for (auto [key, value] : {std::pair{std::string("$DOWNLOADS"), downloads.string()},
                            std::pair{std::string("$DATA"), data.string()}}) {
    // The search goes on behind the inserted path, so a path that happened to contain the key
    // could not make it loop. With data at /tmp/r, "$DATA/x" becomes "/tmp/r/x". Neither key is
    // the beginning of the other, so their order does not matter.
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = fs::temp_directory_path() / ("lumora-router-" + std::to_string(::getpid()));
    fs::remove_all(data_);
    auto state = setup_app_state(data_, BuildSettings::defaults());
    ASSERT_TRUE(state) << state.error();
    dispatcher_ = std::make_unique<Dispatcher>(*state, test_commands());
    // The router is built on the dispatcher, the platform and the byte store, so all three have to
    // exist before it and stay until it is gone.
    router_ = std::make_unique<Router>(*dispatcher_, platform_, &bulk_);
  }
  void TearDown() override {
    // Taken down in reverse order of building: the router first, as it uses the dispatcher, and
    // the folder last, once nothing works in it any more.
    router_.reset();
    dispatcher_.reset();
    fs::remove_all(data_);
  }

  // Every answer the call got, waiting up to a second for late ones.
  std::vector<Result<json>> call_text(const std::string& cmd, const std::string& args_text) {
    // The list and its lock are shared with the callback, so an answer that arrives after this
    // function has returned still has somewhere to go.
    auto answers = std::make_shared<std::pair<std::mutex, std::vector<Result<json>>>>();
    std::promise<void> first;
    auto once = std::make_shared<std::once_flag>();
    router_->invoke_text(cmd, args_text, [answers, &first, once](Result<json> r) {
      std::lock_guard lock(answers->first);
      answers->second.push_back(std::move(r));
      // A promise throws when it is set twice. The flag lets a wrong second answer be recorded in
      // the list, where the caller can count it, instead of failing here.
      std::call_once(*once, [&] { first.set_value(); });
    });
    // Waits up to five seconds for the first answer; the further 20 ms give a wrong second one
    // time to show up.
    first.get_future().wait_for(std::chrono::seconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(answers->first);
    return answers->second;
  }

  // Turns no answer, or more than one, into an error, so each test that goes through here also
  // checks that its call was answered exactly once.
  Result<json> call(const std::string& cmd, const json& args) {
    auto answers = call_text(cmd, args.dump());
    if (answers.size() != 1) return fail("answered " + std::to_string(answers.size()) + " times");
    return answers[0];
  }

  fs::path data_;
  RecordingPlatform platform_;
  BulkBytes bulk_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<Router> router_;
};

TEST_F(RouterTest, AnswersTheSharedFacilityTable) {
  std::ifstream in(LUMORA_FACILITY_CALLS);
  ASSERT_TRUE(in) << LUMORA_FACILITY_CALLS;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const fs::path downloads = data_ / "downloads";
  const json table = json::parse(substitute(text, data_, downloads));
  // A table that was cut short or lost its entries would otherwise pass without testing anything.
  ASSERT_GT(table["calls"].size(), 40u);
  for (const auto& c : table["calls"]) {
    const std::string cmd = c["cmd"];
    // Notes pile up over the whole test, so what one call caused is judged by how far the count
    // grew.
    const auto before = platform_.calls().size();
    auto r = call(cmd, c["args"]);
    const std::string where = cmd + " " + c["args"].dump();
    if (c.contains("error")) {
      ASSERT_FALSE(r) << where << " -> " << r->dump();
      EXPECT_EQ(r.error(), c["error"].get<std::string>()) << where;
      // Every refusal in the table is the router's own: the platform never
      // saw the call.
      EXPECT_EQ(platform_.calls().size(), before) << where;
      continue;
    }
    ASSERT_TRUE(r) << where << " -> " << r.error();
    if (c.contains("value")) {
      EXPECT_EQ(*r, c["value"]) << where;
    }
    if (c.contains("asset")) {
      // The table holds the plain path. The platform must have been given its percent-encoded
      // form.
      EXPECT_EQ(*r, "fake:" + percent_encode_path(c["asset"].get<std::string>())) << where;
    }
    if (c.contains("opens")) {
      auto calls = platform_.calls();
      ASSERT_EQ(calls.size(), before + 1) << where;
      EXPECT_EQ(calls.back(), "open " + c["opens"].get<std::string>()) << where;
    }
  }
}

TEST_F(RouterTest, HandsThePlatformOnlyWhatIsLeftToDo) {
  struct Case {
    const char* cmd;
    const char* args;
    const char* platform_call;  // what the platform was asked, "" for nothing
    json value;
  } cases[] = {
      {"plugin:window|internal_toggle_maximize", "{}", "window toggle_maximize", nullptr},
      {"plugin:window|close", "{}", "exit 0", nullptr},
      {"plugin:process|exit", R"({"code":3})", "exit 3", nullptr},
      {"plugin:event|emit", R"({"event":"e"})", "emit e null", nullptr},
      {"plugin:event|emit_to", R"({"event":"e","payload":[1]})", "emit e [1]", nullptr},
      {"plugin:opener|reveal_item_in_dir", R"({"path":"/a/b/c.png"})", "folder /a/b", nullptr},
      {"plugin:window_state|restore_state", "{}", "restore state", nullptr},
      {"plugin:app|shell_version", "{}", "", "0.0"},
      {"plugin:updater|check", "{}", "", nullptr},
  };
  // The rows show what the router settles by itself. Closing the window becomes an exit with code
  // 0, a missing payload becomes null, and revealing /a/b/c.png opens its folder /a/b. The update
  // check reaches the platform too, but the fake keeps no note of it.
  for (const auto& c : cases) {
    const auto before = platform_.calls().size();
    auto r = call(c.cmd, json::parse(c.args));
    ASSERT_TRUE(r) << c.cmd << " -> " << r.error();
    EXPECT_EQ(*r, c.value) << c.cmd;
    auto calls = platform_.calls();
    if (*c.platform_call) {
      ASSERT_EQ(calls.size(), before + 1) << c.cmd;
      EXPECT_EQ(calls.back(), c.platform_call) << c.cmd;
    } else {
      EXPECT_EQ(calls.size(), before) << c.cmd;
    }
  }
  auto restarted = call("plugin:process|restart", json::object());
  ASSERT_FALSE(restarted);
  // An error the platform returns is passed on word for word. Only an exception gets the command's
  // name put before it, as the next test shows.
  EXPECT_EQ(restarted.error(), "Could not restart: not here");
}

TEST_F(RouterTest, EveryCallIsAnsweredExactlyOnce) {
  // A platform that throws, one that answers and then throws, and one that
  // drops the reply: each call still gets exactly one answer.
  auto thrown = call_text("plugin:dialog|ask", R"({"message":"m"})");
  ASSERT_EQ(thrown.size(), 1u);
  ASSERT_FALSE(thrown[0]);
  EXPECT_EQ(thrown[0].error(), "plugin:dialog|ask failed: no display");

  platform_.throw_after_answer = true;
  auto twice = call_text("plugin:dialog|open", "{}");
  ASSERT_EQ(twice.size(), 1u);
  // The answer given before the throw stands, and the exception must not add a second one.
  EXPECT_EQ(*twice[0], "/picked.png");
  platform_.throw_after_answer = false;

  platform_.drop_dialogs = true;
  auto dropped = call_text("plugin:dialog|save", "{}");
  ASSERT_EQ(dropped.size(), 1u);
  ASSERT_FALSE(dropped[0]);
  EXPECT_EQ(dropped[0].error(), "plugin:dialog|save was dropped without an answer");

  // Goes through call_text because call takes parsed JSON and could not send broken text.
  auto bad_json = call_text("plugin:app|version", "{not json");
  ASSERT_EQ(bad_json.size(), 1u);
  EXPECT_FALSE(bad_json[0]);
  EXPECT_NE(bad_json[0].error().find("invalid args for command 'plugin:app|version'"), std::string::npos)
      << bad_json[0].error();
}

TEST_F(RouterTest, RoutesCommandsSyncOnTheCallerAndAsyncOffIt) {
  // Synchronous: answered before invoke returns, on the calling thread.
  std::vector<Result<json>> answers;
  std::thread::id answered_on;
  // Calls invoke directly: call_text waits for an answer and would hide one that came after the
  // return. The lambda may refer to local variables because a synchronous command has finished
  // with it by then.
  router_->invoke("echo", json{{"x", 1}}, [&](Result<json> r) {
    answered_on = std::this_thread::get_id();
    answers.push_back(std::move(r));
  });
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answered_on, std::this_thread::get_id());
  EXPECT_EQ(*answers[0], 1);

  // Asynchronous: runs and answers on another thread.
  auto worker = call_text("worker", "{}");
  ASSERT_EQ(worker.size(), 1u);
  ASSERT_TRUE(worker[0]) << worker[0].error();
  // The worker sent the hash of its own thread, so equal values would mean it ran on the caller.
  EXPECT_NE(worker[0]->get<std::size_t>(), std::hash<std::thread::id>()(std::this_thread::get_id()));

  auto unknown = call_text("nope", "{}");
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].error(), "command nope not found");

  // Byte arrays that came beside the call are claimed once.
  const std::string id = bulk_.put(std::vector<std::uint8_t>(70000, 7));
  const std::string marked = R"({"bytes":{"__lumoraBytes":")" + id + R"("}})";
  auto claimed = call_text("bytes", marked);
  ASSERT_EQ(claimed.size(), 1u);
  ASSERT_TRUE(claimed[0]) << claimed[0].error();
  EXPECT_EQ(*claimed[0], 70000);
  // The first call took the bytes out of the store, so the same id now leads to nothing and the
  // call fails.
  auto again = call_text("bytes", marked);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_FALSE(again[0]);
}

}  // namespace

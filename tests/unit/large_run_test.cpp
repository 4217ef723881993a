// Large runs stay within bounds: tasks queue behind a bounded pool, so a run
// of thousands of calls neither runs out of descriptors nor starves the
// user's saves, and a stop reaches calls still waiting in the queue. The
// ctest entry "large_run_under_1024_files" runs LargeRun under
// `ulimit -n 1024`, the common desktop limit, against lumora-fakes in its own
// process (LUMORA_FAKES names the program; without it LargeRun is skipped).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include "app/app_state.h"
#include "app/task_pool.h"
#include "base/ids.h"
#include "commands/command_table.h"
#include "provider_test_support.h"

namespace lumora::testing {
namespace {

namespace fs = std::filesystem;

// The tasks count themselves in and out under mu, so peak records the highest overlap. It must
// equal 4: more would break the bound, fewer would mean workers left unused while tasks wait.
TEST(TaskPool, RunsEveryTaskWithNoMoreThanTheBoundAtOnce) {
  TaskPool pool(4, std::chrono::milliseconds(200));
  std::mutex mu;
  std::condition_variable done;
  int running = 0, peak = 0, finished = 0;
  // Measures the posting loop alone. If each post waited for its 5 ms task, 40 of them would take
  // at least 200 ms, above the 150 ms allowed.
  auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(pool.post([&] {
      {
        std::lock_guard lock(mu);
        peak = std::max(peak, ++running);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard lock(mu);
      --running;
      // Notified with mu held, so the waiting test cannot go on and destroy done while notify_all
      // is still running.
      if (++finished == 40) done.notify_all();
    }).ok());
  }
  // Posting never waits for the work itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
  std::unique_lock lock(mu);
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return finished == 40; }));
  EXPECT_EQ(peak, 4);
  EXPECT_LE(pool.workers(), 4u);
}

// A burst of calls beside an idle worker: every call gets a worker of its
// own, none waits for a second wave. Each task holds its worker until all
// 200 are running, so a pool that queues them behind the idle one never
// gets there. Several rounds, since the idle worker may wake early.
TEST(TaskPool, ABurstBesideAnIdleWorkerRunsAllAtOnce) {
  constexpr int kBurst = 200;
  // Shared by the test and its tasks. running rises as tasks arrive, release lets them go, and
  // finished counts those that got past the wait.
  struct Gate {
    std::mutex mu;
    std::condition_variable changed;
    // Protected by mu.
    int running = 0, finished = 0;
    bool warmed = false, release = false;
  };
  for (int round = 0; round < 5; ++round) {
    TaskPool pool(TaskPool::kMaxWorkers, std::chrono::seconds(60));
    // Each task holds its own reference, so the gate outlives a round that a failed assertion ends
    // early.
    auto gate = std::make_shared<Gate>();
    ASSERT_TRUE(pool.post([gate] {
      std::lock_guard lock(gate->mu);
      gate->warmed = true;
      gate->changed.notify_all();
    }).ok());
    std::unique_lock lock(gate->mu);
    ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->warmed; }));
    // The burst tasks need this mutex to count themselves, so it is not held while they are
    // posted.
    lock.unlock();
    ASSERT_EQ(pool.workers(), 1u) << "the warm-up leaves one idle worker";
    for (int i = 0; i < kBurst; ++i) {
      ASSERT_TRUE(pool.post([gate] {
        std::unique_lock held(gate->mu);
        ++gate->running;
        gate->changed.notify_all();
        gate->changed.wait(held, [&] { return gate->release; });
        ++gate->finished;
        gate->changed.notify_all();
      }).ok());
    }
    lock.lock();
    // Guards against waiting for ever; no speed is asserted.
    const bool together =
        gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate->running == kBurst; });
    const int seen = gate->running;
    // Released before together is asserted, so that tasks already parked can finish even when the
    // burst did not fully start. seen keeps the count from before the release for the message.
    gate->release = true;
    gate->changed.notify_all();
    ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate->finished == kBurst; }));
    ASSERT_TRUE(together) << "round " << round << ": " << seen << " of " << kBurst << " tasks ran together";
    EXPECT_LE(pool.workers(), std::size_t{kBurst} + 1);
  }
}

TEST(TaskPool, IdleWorkersEnd) {
  TaskPool pool(2, std::chrono::milliseconds(50));
  std::atomic<int> ran{0};
  ASSERT_TRUE(pool.post([&] { ++ran; }).ok());
  // Polls for up to 100 x 20 ms = 2 s and stops as soon as the worker has gone, well beyond its 50
  // ms idle time.
  for (int i = 0; i < 100 && pool.workers() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(pool.workers(), 0u);
}

TEST(TaskPool, TheBoundLeavesTheReserveFreeUnderALowLimit) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
  // again. The minimum keeps the request valid where the hard limit is already below 1024. The
  // limit covers the whole process, so it is put back right after the bound is read.
  low.rlim_cur = std::min<rlim_t>(saved.rlim_max, 1024);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const std::size_t bound = TaskPool::bound_for_open_files();
  ::setrlimit(RLIMIT_NOFILE, &saved);
  std::size_t open_now = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++open_now;
  EXPECT_GE(bound, 1u);
  // The descriptors open now, the reserve and the full pool's requests must fit into 1024
  // together. The count includes the one the directory listing itself uses.
  EXPECT_LE(open_now + TaskPool::kReservedDescriptors + bound * http::kDescriptorsPerRequest, 1024u)
      << bound << " requests beside " << open_now << " open descriptors";
  // With room to spare (a raised limit) the bound is the full pool.
  if (saved.rlim_cur >= 4096) EXPECT_EQ(TaskPool::bound_for_open_files(), TaskPool::kMaxWorkers);
}

// lumora-fakes in its own process, ended with the test.
class FakesProcess {
 public:
  // Starts the program with its standard output on a pipe and blocks until the first line arrives,
  // which must contain the server's address. If the program cannot be run, the child exits with
  // 127, the pipe reaches its end and origin_ stays empty. The parent has to close its own write
  // end first, or that end would never come.
  explicit FakesProcess(const char* program) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(program, program, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* f = ::fdopen(out[0], "r");
    char line[256] = {0};
    if (f && std::fgets(line, sizeof line, f)) {
      std::string text(line);
      auto at = text.find("http://");
      // The length leaves out the line ending: with the address at index 3 and its last character
      // at index 13, it is 13 + 1 - 3 = 11.
      if (at != std::string::npos) origin_ = text.substr(at, text.find_last_not_of("\r\n") + 1 - at);
    }
    if (f) std::fclose(f);
  }
  ~FakesProcess() {
    // The test on pid_ matters: after a failed pipe or fork it is -1, and kill with -1 signals
    // every process the user may signal. waitpid then reaps the child so no zombie remains.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would signal and reap the same process a second time.
  FakesProcess(const FakesProcess&) = delete;
  FakesProcess& operator=(const FakesProcess&) = delete;
  const std::string& origin() const { return origin_; }

 private:
  pid_t pid_ = -1;
  std::string origin_;
};

class LargeRun : public ::testing::Test {
 protected:
  // The server starts first because the app's settings need its origin. A skip or failed assertion
  // here still leads to TearDown, which therefore copes with null pointers and an empty dir_.
  void SetUp() override {
    const char* program = std::getenv("LUMORA_FAKES");
    if (!program || !*program) GTEST_SKIP() << "LUMORA_FAKES names no fake server program";
    fakes_ = std::make_unique<FakesProcess>(program);
    ASSERT_FALSE(fakes_->origin().empty()) << "lumora-fakes did not start";
    dir_ = fs::temp_directory_path() / ("lumora-large-run-" + new_uuid());
    auto state = setup_app_state(dir_, fake_settings(fakes_->origin()));
    ASSERT_TRUE(state.ok()) << state.error();
    dispatcher_ = std::make_unique<Dispatcher>(*state, command_table());
  }
  void TearDown() override {
    // The dispatcher goes before the server it calls and the directory its commands write to.
    dispatcher_.reset();
    fakes_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // Every chat completion answers after `delay_ms`.
  void slow_chat(int delay_ms) {
    json script = {{"method", "POST"},
                   {"path", "/oa/v1/chat/completions"},
                   {"delayMs", delay_ms},
                   {"body", R"({"choices":[{"message":{"role":"assistant","content":"slow answer"}}]})"}};
    auto sent = shared_client().send({"POST", fakes_->origin() + "/__control/respond",
                                      {{"Content-Type", "application/json"}}, script.dump(), nullptr});
    ASSERT_TRUE(sent.ok()) << sent.error();
    ASSERT_EQ(sent->status, 200);
  }
  json chat_args(const std::string& provider_id) {
    return {{"input", {{"providerId", provider_id},
                       {"modelId", "m"},
                       {"messages", json::array({{{"role", "user"}, {"content", "hi"}}})},
                       {"parameters", json::object()}}}};
  }
  std::string add_provider() {
    auto provider = invoke(*dispatcher_, "providers_upsert",
                           {{"input", {{"name", "Slow"}, {"providerKind", "openai"}, {"apiKey", "sk-test"}}}});
    // An EXPECT, because gtest's fatal assertions cannot be used in a function that returns a
    // value. On failure the id is empty.
    EXPECT_TRUE(provider.ok()) << provider.error();
    return provider.ok() ? (*provider)["id"].get<std::string>() : std::string();
  }

  std::unique_ptr<FakesProcess> fakes_;
  fs::path dir_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(LargeRun, TwoThousandCallsCompleteAndSavesMadeMeanwhileSucceed) {
  const std::string provider = add_provider();
  // One after another, 2000 calls of 150 ms would take 300 s, more than the 200 s allowed below,
  // so the run passes only if calls overlap.
  slow_chat(150);

  constexpr int kCalls = 2000;
  std::mutex mu;
  std::condition_variable all_done;
  int remaining = kCalls;
  std::vector<std::string> failures;
  const json args = chat_args(provider);
  const auto issued_from = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) {
    // The callback works on the test's locals by reference and under mu. It records failures as
    // text, so one bad call does not hide how many others failed.
    dispatcher_->invoke("chat_completion_invoke", args, [&](Result<json> r) {
      std::lock_guard lock(mu);
      if (!r) failures.push_back(r.error());
      else if ((*r)["text"] != "slow answer") failures.push_back("wrong answer " + r->dump());
      if (--remaining == 0) all_done.notify_all();
    });
  }
  // Issuing the run holds the caller (the window's thread) for no time at all.
  EXPECT_LT(std::chrono::steady_clock::now() - issued_from, std::chrono::seconds(1));

  // The user keeps working while the run goes.
  std::vector<std::string> save_failures;
  for (int i = 0; i < 10; ++i) {
    auto note = [&](const char* what, const Result<json>& r) {
      if (!r) save_failures.push_back(std::string(what) + ": " + r.error());
    };
    note("scenarios_save", invoke(*dispatcher_, "scenarios_save",
                                  {{"input", {{"name", "During the run"}, {"studioState", {{"i", i}}}}}}));
    note("recent_session_save", invoke(*dispatcher_, "recent_session_save", {{"payload", {{"i", i}}}}));
    note("write_bytes_to_downloads",
         invoke(*dispatcher_, "write_bytes_to_downloads",
                {{"relativePath", "during/run-" + std::to_string(i) + ".bin"}, {"bytes", json::binary({1, 2, 3})}}));
    // Reads the file from round 0 every time; the write just above has already made it when i is
    // 0.
    note("read_file_bytes", invoke(*dispatcher_, "read_file_bytes",
                                   {{"path", (dir_ / "downloads/during/run-0.bin").string()}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  std::unique_lock lock(mu);
  ASSERT_TRUE(all_done.wait_for(lock, std::chrono::seconds(200), [&] { return remaining == 0; }))
      << remaining << " calls unanswered";
  // gtest evaluates the message only when the check fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first: " << failures.front();
  EXPECT_TRUE(save_failures.empty()) << save_failures.front();
}

TEST_F(LargeRun, AStopAnswersQueuedCallsAsStoppedWithoutSendingThem) {
  const std::string provider = add_provider();
  slow_chat(400);
  const std::size_t bound = dispatcher_->max_tasks();
  // Fifty calls more than can run at once, so some must still be queued when the stop arrives; the
  // 400 ms answers keep the running ones busy meanwhile.
  const int calls = static_cast<int>(bound) + 50;

  std::mutex mu;
  std::condition_variable all_done;
  int remaining = calls, stopped = 0;
  std::vector<std::string> others;
  json args = chat_args(provider);
  // All calls share one task id, so a single cancel has to reach both the running and the queued
  // ones.
  args["taskId"] = "run-1";
  for (int i = 0; i < calls; ++i) {
    dispatcher_->invoke("chat_completion_invoke", args, [&](Result<json> r) {
      std::lock_guard lock(mu);
      if (!r && r.error() == http::kStopped) ++stopped;
      else others.push_back(r ? r->dump() : r.error());
      if (--remaining == 0) all_done.notify_all();
    });
  }
  auto cancelled = invoke(*dispatcher_, "chat_completion_cancel", {{"taskId", "run-1"}});
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();

  std::unique_lock lock(mu);
  ASSERT_TRUE(all_done.wait_for(lock, std::chrono::seconds(60), [&] { return remaining == 0; }))
      << remaining << " calls unanswered";
  // Calls already in flight must report kStopped too, not just the queued ones; the first
  // different answer is shown on failure.
  EXPECT_EQ(stopped, calls) << (others.empty() ? std::string() : others.front());
  lock.unlock();

  // Nothing queued behind the bound ever reached the provider.
  auto recorded = shared_client().send({"GET", fakes_->origin() + "/__control/requests", {}, {}, nullptr});
  ASSERT_TRUE(recorded.ok()) << recorded.error();
  auto list = json::parse(recorded->body);
  std::size_t chats = 0;
  for (const auto& r : list) chats += r.value("path", "") == "/oa/v1/chat/completions";
  // An upper limit, not an exact count, since the stop may also catch calls that had a worker but
  // had not sent their request yet.
  EXPECT_LE(chats, bound);
}

}  // namespace
}  // namespace lumora::testing

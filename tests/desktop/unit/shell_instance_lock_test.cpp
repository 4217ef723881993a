// The data directory's instance lock, held by another process as a running
// instance holds it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "shell/instance_lock.h"

namespace fs = std::filesystem;
using namespace lumora;
using namespace lumora::shell;
using std::chrono::milliseconds;

namespace {

class InstanceLock : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("lumora-instance-lock-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = dir_ / ".instance-lock";
  }
  void TearDown() override {
    if (holder_ > 0) {
      ::kill(holder_, SIGKILL);
      ::waitpid(holder_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  // Starts a process that takes the lock and keeps it until it is told to go
  // (a byte on its pipe, or the pipe closing), then exits without unlocking:
  // the lock ends with the process, as it does for an instance that quits.
  void start_holder() {
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    holder_ = ::fork();
    ASSERT_GE(holder_, 0);
    if (holder_ == 0) {
      auto held = take_instance_lock(file_);
      char c = held && held->valid() ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(go[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(c, 'y') << "the holder could not take the lock";
  }

  // Lets the holder go and reaps it.
  void release_holder() {
    char c = 'x';
    (void)!::write(go_, &c, 1);
    ::close(go_);
    ::waitpid(holder_, nullptr, 0);
    holder_ = -1;
  }

  fs::path dir_, file_;
  pid_t holder_ = -1;
  int go_ = -1;
};

TEST_F(InstanceLock, TheFirstTakerHoldsItAndALaterOneWithoutPatienceDoesNot) {
  auto first = take_instance_lock(file_);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->valid());
  // Another open file of the same lock, as a second process would have.
  auto second = take_instance_lock(file_);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->valid());
  first->reset();
  auto third = take_instance_lock(file_);
  ASSERT_TRUE(third) << third.error();
  EXPECT_TRUE(third->valid());
}

TEST_F(InstanceLock, AWaiterTakesTheLockOnceTheHolderLeaves) {
  ASSERT_NO_FATAL_FAILURE(start_holder());
  std::atomic<bool> released = false;
  std::thread leaver([&] {
    std::this_thread::sleep_for(milliseconds(400));
    released = true;
    release_holder();
  });
  auto waited = take_instance_lock(file_, milliseconds(15000));
  const bool after_release = released;
  leaver.join();
  ASSERT_TRUE(waited) << waited.error();
  EXPECT_TRUE(waited->valid()) << "the waiter gave up although the holder left";
  EXPECT_TRUE(after_release) << "the waiter took a lock that was still held";
}

TEST_F(InstanceLock, AWaiterGivesUpWhileTheHolderStays) {
  ASSERT_NO_FATAL_FAILURE(start_holder());
  auto waited = take_instance_lock(file_, milliseconds(300));
  ASSERT_TRUE(waited) << waited.error();
  EXPECT_FALSE(waited->valid());
  // A non-waiter does not take it either, and the holder keeps it to the end.
  auto plain = take_instance_lock(file_);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_FALSE(plain->valid());
  release_holder();
  auto after = take_instance_lock(file_);
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(after->valid());
}

TEST_F(InstanceLock, AFolderThatIsNotThereIsAnError) {
  auto r = take_instance_lock(dir_ / "missing" / ".instance-lock", milliseconds(100));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("Could not open the instance lock"), std::string::npos) << r.error();
}

}  // namespace

/*
 * Exercises whole-file writes, the sweep of leftover temporaries and master key creation on real
 * files, with a new temporary directory for each case or race round. Checks cover returned results
 * as well as disk state, and several compare the full directory listing, so a stray temporary
 * fails the test even when the target's contents are right.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <set>
#include <vector>

#include "base/write_whole.h"
#include "crypto/vault.h"
#include "store_test_support.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Sorted because directory iteration order is unspecified. Dotfiles are included, so a leftover
// .lu-tmp- entry shows up, but subdirectories are not entered.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WriteWhole, ReplacesWholeWithExactModeAndLeavesOnlyTheTarget) {
  testing::TempDir dir;
  auto target = dir.path() / "state.json";
  ASSERT_TRUE(write_file_whole(target, std::string_view("first")).ok());
  ASSERT_TRUE(write_file_whole(target, std::string_view("second"), WriteOptions{.mode = 0600}).ok());
  EXPECT_EQ(testing::slurp(target), "second");
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits that stat returns alongside the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(WriteWhole, ExclusiveRefusesAnExistingTargetWithAKindAndKeepsIt) {
  testing::TempDir dir;
  auto target = dir.path() / "key";
  ASSERT_TRUE(write_file_whole(target, std::string_view("winner"), WriteOptions{.exclusive = true}).ok());
  auto again = write_file_whole(target, std::string_view("loser"), WriteOptions{.exclusive = true});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error_kind(), ErrorKind::AlreadyExists) << again.error();
  EXPECT_EQ(testing::slurp(target), "winner");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"key"});
}

TEST(WriteWhole, TheTemporaryDoesNotShortenTheLongestName) {
  testing::TempDir dir;
  // A temporary named by adding a suffix to the target's name would exceed a 255-byte limit here,
  // while 256 bytes must fail for the target itself.
  std::string longest(255, 'n');
  EXPECT_TRUE(write_file_whole(dir.path() / longest, std::string_view("x")).ok());
  auto too_long = write_file_whole(dir.path() / (longest + "n"), std::string_view("x"));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), "File name too long");
}

TEST(WriteWhole, StartUpRemovesOnlyNamedTemporaries) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "downloads/scenarios/a");
  for (auto rel : {".lu-tmp-0badf00d", "downloads/.lu-tmp-deadbeef", "downloads/scenarios/a/.lu-tmp-12345678",
                   "downloads/keep.png", "lumora.db"}) {
    std::ofstream(dir.path() / rel) << "bytes";
  }
  // The flag selects recursion: this call counts only the top-level temporary. Had it descended,
  // it would return 3 and leave none of the 2 expected next.
  EXPECT_EQ(remove_stale_temporaries(dir.path(), false), 1);
  EXPECT_EQ(remove_stale_temporaries(dir.path() / "downloads", true), 2);
  EXPECT_TRUE(fs::exists(dir.path() / "downloads/keep.png"));
  EXPECT_TRUE(fs::exists(dir.path() / "lumora.db"));
  EXPECT_FALSE(fs::exists(dir.path() / "downloads/scenarios/a/.lu-tmp-12345678"));
}

TEST(WriteWhole, MasterKeyCreatedByRacingStartsIsOneKey) {
  for (int round = 0; round < 20; ++round) {
    testing::TempDir dir;
    std::promise<void> go;
    auto start = go.get_future().share();
    std::vector<std::future<Result<crypto::MasterKey>>> racers;
    for (int i = 0; i < 4; ++i) {
      // Forced async gives each racer its own thread; a deferred task would run serially inside
      // get(). Each lambda copies the shared future and blocks until go is set, so the calls
      // overlap.
      racers.push_back(std::async(std::launch::async, [&, start] {
        start.wait();
        return crypto::load_or_create_master_key(dir.path());
      }));
    }
    go.set_value();
    // Equal keys collapse in the set, so size 1 means all four racers agreed.
    std::set<crypto::MasterKey> keys;
    for (auto& r : racers) {
      auto key = r.get();
      ASSERT_TRUE(key.ok()) << key.error();
      keys.insert(*key);
    }
    EXPECT_EQ(keys.size(), 1u) << "round " << round;
    auto on_disk = crypto::load_or_create_master_key(dir.path());
    ASSERT_TRUE(on_disk.ok());
    EXPECT_EQ(*keys.begin(), *on_disk);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{".lu_master_key"});
  }
}

}  // namespace
}  // namespace lumora

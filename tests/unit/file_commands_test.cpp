/*
 * Checks the commands that write, resolve and read local files, then the time formatting and the
 * choice of data directory they sit beside. The command tests share one pattern: JSON arguments go
 * in through ok or error, and the result is compared with what is really on disk. Writing and
 * resolving take paths relative to the downloads folder, whereas reading takes an absolute path
 * from elsewhere. The last two tests call their functions directly, and the data directory test
 * changes the process environment while it runs.
 */
#include <gtest/gtest.h>

#include "base/data_dir.h"
#include "base/ids.h"
#include "store_test_support.h"

namespace lumora {
namespace {

class FileCommands : public testing::StoreFixture {
 protected:
  std::filesystem::path downloads() { return dir_.path() / "downloads"; }
};

TEST_F(FileCommands, WriteCreatesFoldersReplacesWholeAndLeavesNoTemporaryFiles) {
  EXPECT_EQ(ok("write_bytes_to_downloads", R"({"relativePath":"scenarios/x/asset_0.png","bytes":[1,2,3]})"),
            "scenarios/x/asset_0.png");
  EXPECT_EQ(testing::slurp(downloads() / "scenarios/x/asset_0.png"), std::string("\1\2\3"));
  EXPECT_EQ(ok("write_bytes_to_downloads", R"({"relativePath":"scenarios/x/asset_0.png","bytes":[9]})"),
            "scenarios/x/asset_0.png");
  // One byte over an earlier three: had the old file been written in place without truncation, the
  // bytes 2 and 3 would still follow.
  EXPECT_EQ(testing::slurp(downloads() / "scenarios/x/asset_0.png"), std::string("\x09"));
  int files = 0;
  // Each regular file adds one and folders add zero, so temporary files in any subfolder are
  // counted as well.
  for (const auto& e : std::filesystem::recursive_directory_iterator(downloads())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(FileCommands, RelativePathRuleIsSharedByBothCommands) {
  for (const char* rel : {"", "/tmp/x", "../x", "a/../b", "a..b", ".."}) {
    // An empty byte array is a valid argument, which leaves the path as the only reason for the
    // refusal.
    json w{{"relativePath", rel}, {"bytes", json::array()}};
    EXPECT_EQ(error("write_bytes_to_downloads", w.dump()), "Invalid relative path") << rel;
    EXPECT_EQ(error("resolve_downloads_path", json{{"relativePath", rel}}.dump()), "Invalid relative path") << rel;
  }
}

TEST_F(FileCommands, ResolveFindsExistingFilesInsideTheFolderOnly) {
  EXPECT_EQ(error("resolve_downloads_path", R"({"relativePath":"never/written.png"})"), "Missing file: never/written.png");
  ok("write_bytes_to_downloads", R"({"relativePath":"a/b.png","bytes":[1]})");
  auto resolved = ok("resolve_downloads_path", R"({"relativePath":"a/b.png"})");
  // The result has links resolved, so the folder is made canonical before comparing. The added
  // slash keeps a sibling such as "downloads2" from matching as a prefix.
  auto canonical_folder = std::filesystem::canonical(downloads()).string();
  EXPECT_EQ(resolved.get<std::string>().rfind(canonical_folder + "/", 0), 0u) << resolved;

  testing::TempDir outside;
  { std::ofstream(outside.path() / "secret.txt") << "x"; }
  // Both names pass the relative path rule, so they can only be caught after links are followed.
  // The error is then "Invalid path", not "Invalid relative path".
  std::filesystem::create_symlink(outside.path() / "secret.txt", downloads() / "link.txt");
  std::filesystem::create_directory_symlink(outside.path(), downloads() / "dirlink");
  EXPECT_EQ(error("resolve_downloads_path", R"({"relativePath":"link.txt"})"), "Invalid path");
  EXPECT_EQ(error("resolve_downloads_path", R"({"relativePath":"dirlink/secret.txt"})"), "Invalid path");
}

TEST_F(FileCommands, ReadFileBytes) {
  testing::TempDir picked;  // outside the data directory, whose files are refused
  auto empty = picked.path() / "empty.bin";
  { std::ofstream(empty, std::ios::binary); }
  EXPECT_EQ(ok("read_file_bytes", json{{"path", empty.string()}}.dump()), json::array());
  // The length is given because the first byte is zero and would end a plain C string. The byte
  // 0xff must come back as 255, not as -1.
  auto some = picked.path() / "some.bin";
  { std::ofstream(some, std::ios::binary) << std::string("\0\xff\x41", 3); }
  EXPECT_EQ(ok("read_file_bytes", json{{"path", some.string()}}.dump()), json::parse("[0,255,65]"));
  EXPECT_EQ(error("read_file_bytes", R"({"path":"/definitely/missing"})"), "No such file or directory");

  auto big = picked.path() / "big.bin";
  // The comma expression creates the file first and then yields its path for resizing. The size is
  // 67108864 + 1 bytes, one over the limit, and the message still shows it as 64 MiB.
  std::filesystem::resize_file((std::ofstream(big), big), (64ull << 20) + 1);
  EXPECT_EQ(error("read_file_bytes", json{{"path", big.string()}}.dump()),
            "File is too large to read (64 MiB); the limit is 64 MiB.");
}

TEST(NowIso, FormatsFractionsOnlyWhenNeeded) {
  // The fraction takes no digits, three, six or nine, the shortest group that loses nothing:
  // 500000000 gives .500, while 1 needs all nine.
  struct Case { std::int64_t secs; std::uint32_t nanos; const char* expected; } cases[] = {
      {1714557600, 0, "2024-05-01T10:00:00+00:00"},
      {1714557600, 500000000, "2024-05-01T10:00:00.500+00:00"},
      {1714557600, 123456000, "2024-05-01T10:00:00.123456+00:00"},
      {1714557600, 1, "2024-05-01T10:00:00.000000001+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_iso(c.secs, c.nanos), c.expected) << c.nanos;
  EXPECT_EQ(now_iso().substr(now_iso().size() - 6), "+00:00");
}

TEST(DataDir, FollowsXdgThenHome) {
  // The values are copied into strings, because later setenv calls may invalidate what getenv
  // returned.
  auto saved_xdg = std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME")) : std::nullopt;
  auto saved_home = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
  setenv("XDG_DATA_HOME", "/xdg", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(data_dir()->string(), "/xdg/lumora-desktop");
  // A relative XDG_DATA_HOME is ignored, not joined to anything, and HOME decides.
  setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(data_dir()->string(), "/home/u/.local/share/lumora-desktop");
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  auto none = data_dir();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Could not resolve local data directory");
  // Both variables are unset at this point, so only those that existed before need putting back.
  // Other tests in the process read the same environment.
  if (saved_xdg) setenv("XDG_DATA_HOME", saved_xdg->c_str(), 1);
  if (saved_home) setenv("HOME", saved_home->c_str(), 1);
}

}  // namespace
}  // namespace lumora

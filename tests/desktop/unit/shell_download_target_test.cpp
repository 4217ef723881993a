// Naming of files the page hands over as downloads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell/facilities/download_target.h"

namespace fs = std::filesystem;
using namespace lumora::shell;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string that lives
    // on past the path expression.
    std::string tmpl = (fs::temp_directory_path() / "lumora-dl-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // With an error_code, remove_all reports a failure instead of throwing; an exception leaving a
    // destructor would end the test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  void touch(const std::string& name) const { std::ofstream(path / name) << "x"; }
};

TEST(ShellDownloadTarget, ReducesTheSuggestionToOnePlainName) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"lumora-session-demo-20260101-010203.csv", "lumora-session-demo-20260101-010203.csv"},
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\x\\report.xlsx", "report.xlsx"},
      {"a\nb\tc.json", "abc.json"},
      {"..", "download"},
      {"", "download"},
      {"dir/", "download"},
      {"  spaced name.txt. ", "spaced name.txt"},
  };
  // In these rows the name is what follows the last slash or backslash, without control characters
  // and outer spaces or dots. Where nothing is left, as with "dir/" or "..", it becomes
  // "download".
  for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.in), c.out) << c.in;
}

TEST(ShellDownloadTarget, NeverPicksAnExistingName) {
  TempDir dir;
  EXPECT_EQ(free_download_path(dir.path, "a.csv"), dir.path / "a.csv");
  dir.touch("a.csv");
  EXPECT_EQ(free_download_path(dir.path, "a.csv"), dir.path / "a (1).csv");
  dir.touch("a (1).csv");
  EXPECT_EQ(free_download_path(dir.path, "a.csv"), dir.path / "a (2).csv");
  dir.touch(".hidden");
  // The leading dot starts no extension, so the number goes behind the whole name rather than
  // before the dot as in "a (1).csv".
  EXPECT_EQ(free_download_path(dir.path, ".hidden"), dir.path / ".hidden (1)");
  dir.touch("noext");
  EXPECT_EQ(free_download_path(dir.path, "noext"), dir.path / "noext (1)");
  // A dangling link still occupies its name.
  fs::create_symlink(dir.path / "missing", dir.path / "link.json");
  EXPECT_EQ(free_download_path(dir.path, "link.json"), dir.path / "link (1).json");
}

TEST(ShellDownloadTarget, FallsBackToHomeWithoutAnXdgFolder) {
  TempDir dir;
  EXPECT_EQ(download_folder(dir.path.c_str(), "/home/u"), dir.path);
  // A configured folder that does not exist counts as none.
  EXPECT_EQ(download_folder((dir.path / "gone").c_str(), "/home/u"), fs::path("/home/u"));
  EXPECT_EQ(download_folder(nullptr, "/home/u"), fs::path("/home/u"));
}

}  // namespace

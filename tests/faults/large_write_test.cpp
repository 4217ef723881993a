// kill -9 in the middle of writing a 25 MiB file into the downloads folder,
// then a restart: no temporary file is left anywhere in the data directory,
// and the target is either absent or whole.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "devserver_process.h"

namespace lumora::faults {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSize = 25u << 20;
// The kill waits for the write to begin, so one cycle already proves the
// point; the file is large to make the window a real one.
constexpr int kCycles = 1;

// True once the server holds a file open below `folder`: the write has begun.
bool writing_below(int pid, const fs::path& folder) {
  std::error_code ec;
  const std::string prefix = fs::weakly_canonical(folder, ec).string() + "/";
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code rec;
    std::string target = fs::read_symlink(e.path(), rec).string();
    if (!rec && target.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

TEST(LargeWrite, KillDuringA25MiBWriteLeavesNoTemporaryFile) {
  char tmpl[] = "/tmp/lumora-large-XXXXXX";
  const fs::path scratch = ::mkdtemp(tmpl);
  const fs::path data = scratch / "data";
  write_settings(scratch / "settings.json", "http://127.0.0.1:9");

  std::string args = "{\"relativePath\":\"big/clip.bin\",\"bytes\":[";
  args.reserve(kSize * 4 + 64);
  for (std::size_t i = 0; i < kSize; ++i) {
    if (i) args += ',';
    args += std::to_string((i * 131) & 0xFF);
  }
  args += "]}";

  int caught = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    DevServerProcess server(data, scratch / "settings.json");
    ASSERT_TRUE(server.running()) << server.output();
    const fs::path big = data / "downloads" / "big";
    fs::create_directories(big);
    std::thread writer([&] { (void)server.invoke("write_bytes_to_downloads", args); });
    // Kill as soon as the file is open for writing; give up after 20 s.
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
      seen = writing_below(server.pid(), big);
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server.kill9();
    writer.join();
    caught += seen;

    DevServerProcess again(data, scratch / "settings.json");
    ASSERT_TRUE(again.running()) << again.output();
    for (const auto& f : leftover_files(data)) ADD_FAILURE() << "left behind: " << f;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(big, ec)) {
      EXPECT_EQ(e.path().filename(), "clip.bin") << "unexpected file " << e.path();
      EXPECT_EQ(fs::file_size(e.path()), kSize) << "partial file " << e.path();
    }
    fs::remove_all(big, ec);
  }
  EXPECT_GT(caught, 0) << "the kill never landed during a write";
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

}  // namespace
}  // namespace lumora::faults

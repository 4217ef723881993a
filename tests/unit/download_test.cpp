// download_url_to_downloads through the dispatcher: path rules, whole-file
// writes, failures that leave no partial file, refused schemes.

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_state.h"
#include "commands/command_table.h"
#include "base/ids.h"
#include "provider_test_support.h"

namespace lumora::testing {
namespace {

namespace fs = std::filesystem;

// Each test scripts the fake server, runs the command and then looks at the folder itself, since
// the returned result says nothing about leftovers on disk.
class DownloadTest : public FakeAppTest {
 protected:
  Result<json> download(const std::string& url, const std::string& rel) {
    return invoke(*dispatcher_, "download_url_to_downloads", {{"url", url}, {"relativePath", rel}});
  }
  fs::path downloads() { return dir_ / "downloads"; }
  // A file that can't be opened reads as an empty string, so tests that care about absence ask the
  // file system instead.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Scripts one GET answer for a path. With reset set, the scripted answer is a broken connection
  // and a download from that path is expected to fail.
  void serve(const std::string& path, int status, const std::string& body, int stall_ms = 0, bool reset = false) {
    fakes::Script s;
    s.method = "GET";
    s.path = path;
    s.status = status;
    s.body = body;
    s.stall_ms = stall_ms;
    s.reset = reset;
    fake().script(s);
  }
};

TEST_F(DownloadTest, WritesTheWholeBodyBelowDownloads) {
  serve("/media/a.png", 200, "first");
  auto r = download(origin() + "/media/a.png", "scenarios/abc/key/asset_0.png");
  ASSERT_TRUE(r.ok()) << r.error();
  // The answer is the relative path as it was passed in, not the absolute place on disk.
  EXPECT_EQ(*r, "scenarios/abc/key/asset_0.png");
  EXPECT_EQ(read(downloads() / "scenarios/abc/key/asset_0.png"), "first");
  auto req = only_request();
  EXPECT_EQ(req.headers.size(), 1u) << "no extra headers, no credential";

  // The same target is written twice with different lengths, which shows that an existing file is
  // replaced and not refused or appended to.
  serve("/media/a.png", 200, "second, longer than the first");
  ASSERT_TRUE(download(origin() + "/media/a.png", "scenarios/abc/key/asset_0.png").ok());
  EXPECT_EQ(read(downloads() / "scenarios/abc/key/asset_0.png"), "second, longer than the first");
  // Any second name in the folder would be a temporary file that outlived the rename or the write.
  for (const auto& e : fs::directory_iterator(downloads() / "scenarios/abc/key")) {
    EXPECT_EQ(e.path().filename(), "asset_0.png") << "no temporary file left behind";
  }
}

TEST_F(DownloadTest, InvalidRelativePathsAreRefusedBeforeAnyRequest) {
  // Two dots are refused even inside a plain file name, as "clip..final.mp4" shows, so the rule is
  // stricter than rejecting parent folders. An empty path counts as invalid too.
  for (const char* rel : {"a/../b.png", "/tmp/x.png", "clip..final.mp4", "", "../x"}) {
    auto r = download(origin() + "/files/x.png", rel);
    ASSERT_FALSE(r.ok()) << rel;
    EXPECT_EQ(r.error(), "Invalid relative path") << rel;
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(DownloadTest, StatusFailureNamesTheAddressAndLeavesNoFile) {
  serve("/media/gone.png", 404, "missing");
  std::string url = origin() + "/media/gone.png";
  auto r = download(url, "scenarios/s1/gone.png");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "HTTP 404 Not Found from " + url);
  // The target's folder exists although the download failed, so a failure can leave empty folders
  // behind but not a file.
  EXPECT_TRUE(fs::is_directory(downloads() / "scenarios/s1"));
  EXPECT_FALSE(fs::exists(downloads() / "scenarios/s1/gone.png"));
}

TEST_F(DownloadTest, TransportFailureKeepsTheEarlierFile) {
  serve("/media/v.mp4", 200, "kept");
  ASSERT_TRUE(download(origin() + "/media/v.mp4", "v.mp4").ok());
  fake().reset();
  // The first download has left "kept" under the same name, so a writer that opened the target
  // directly would lose it when this connection breaks.
  serve("/media/v.mp4", 200, "never written", 0, true);
  auto r = download(origin() + "/media/v.mp4", "v.mp4");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(read(downloads() / "v.mp4"), "kept");
  // One entry means v.mp4 alone; a partial download under another name would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads()), fs::directory_iterator()), 1);
}

TEST_F(DownloadTest, RefusesSchemesOtherThanHttpAndHttps) {
  for (const char* url : {"ftp://127.0.0.1/x.png", "file:///etc/passwd", "data:text/plain,hi"}) {
    auto r = download(url, "x.png");
    ASSERT_FALSE(r.ok()) << url;
    // Either wording passes, because the test fixes that the address is refused and not which
    // check refuses it.
    EXPECT_THAT(r.error(), ::testing::AnyOf(::testing::HasSubstr("not allowed"),
                                             ::testing::HasSubstr("invalid address")))
        << url;
    EXPECT_FALSE(fs::exists(downloads() / "x.png"));
  }
  // No script is set for this path, so the fake's default answer serves it. Without this line the
  // loop would also pass if downloads were broken altogether.
  EXPECT_TRUE(download(origin() + "/files/ok.png", "ok.png").ok()) << "http itself works";
}

TEST_F(DownloadTest, ABodyOverTheLimitLeavesNoFileAndNoTemporary) {
  // The limit is part of the settings given to the state, so a second state and dispatcher are
  // built over the same directory. That keeps downloads() pointing at the right folder.
  BuildSettings capped = settings();
  capped.maxDownloadBytes = 1000;
  auto state = setup_app_state(dir_, capped);
  ASSERT_TRUE(state.ok()) << state.error();
  Dispatcher small(*state, command_table());
  // The limit is inclusive: 1000 bytes are written, 1001 are refused.
  serve("/media/exact.bin", 200, std::string(1000, 'x'));
  serve("/media/over.bin", 200, std::string(1001, 'x'));

  auto exact = invoke(small, "download_url_to_downloads",
                      {{"url", origin() + "/media/exact.bin"}, {"relativePath", "big/exact.bin"}});
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(read(downloads() / "big/exact.bin"), std::string(1000, 'x'));

  const std::string url = origin() + "/media/over.bin";
  auto over = invoke(small, "download_url_to_downloads", {{"url", url}, {"relativePath", "big/over.bin"}});
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "response from url (" + url + ") is larger than the limit of 1000 bytes");
  // Both targets share the folder "big", so the listing shows at once that the good file stayed
  // and that the refused one left nothing under any name.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(downloads() / "big")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"exact.bin"});
}

TEST_F(DownloadTest, ALargeBodyStreamsToTheFileWhole) {
  std::string body(24 * 1024 * 1024, '\0');
  // The i / 4096 term shifts the pattern by one per block: byte 0 is 0, while byte 4096 is 28672 +
  // 1, which is 1 after the cast. Neighbouring blocks thus differ, and a dropped or swapped one
  // shows.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 4096);
  serve("/media/clip.mp4", 200, body);
  auto r = download(origin() + "/media/clip.mp4", "clips/clip.mp4");
  ASSERT_TRUE(r.ok()) << r.error();
  // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 24 MiB.
  EXPECT_TRUE(read(downloads() / "clips/clip.mp4") == body);
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads() / "clips"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace lumora::testing

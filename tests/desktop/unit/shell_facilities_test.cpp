// Permission list, facility argument rules and the asset protocol's scope.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell/facilities/asset_scope.h"
#include "shell/facilities/facility_call.h"
#include "shell/facilities/permissions.h"

namespace fs = std::filesystem;
using namespace lumora;
using namespace lumora::shell;

namespace {

TEST(ShellPermissions, GrantsExactlyTheConfiguredOperations) {
  // The exact total catches an operation added or dropped that no row below names, so a deliberate
  // change to the permission list has to change this number too.
  EXPECT_EQ(granted_count(), 109u);
  struct Case {
    const char* cmd;
    bool granted;
  } cases[] = {
      {"plugin:window|minimize", true},          {"plugin:window|toggle_maximize", true},
      {"plugin:window|close", true},             {"plugin:window|start_dragging", true},
      {"plugin:window|is_maximized", true},      {"plugin:window|is_fullscreen", true},
      {"plugin:window|set_decorations", true},   {"plugin:window|set_fullscreen", false},
      {"plugin:event|listen", true},             {"plugin:event|emit", true},
      {"plugin:dialog|open", true},              {"plugin:dialog|confirm", true},
      {"plugin:opener|open_url", true},          {"plugin:process|restart", true},
      {"plugin:app|version", true},              {"plugin:updater|download_and_install", true},
      {"plugin:asset|convert_file_src", true},   {"plugin:window_state|save_window_state", true},
      {"plugin:window|set_title", false},        {"plugin:window|set_size", false},
      {"plugin:window|hide", false},             {"plugin:window|set_always_on_top", false},
      {"plugin:opener|open_path", false},        {"plugin:shell|execute", false},
      {"plugin:fs|read_file", false},            {"plugin:http|fetch", false},
      {"plugin:window|Minimize", false},         {"plugin:window", false},
      {"plugin:|minimize", false},               {"plugin:window|minimize|x", false},
  };
  for (const auto& c : cases) {
    // Splitting the name and granting it are separate steps. Odd names such as "plugin:window",
    // "plugin:|minimize" and "plugin:window|minimize|x" still have to parse here, and it is
    // check_permission that turns them down. Matching is exact and case-sensitive, so "Minimize"
    // is refused although "minimize" is granted.
    auto name = parse_facility_name(c.cmd);
    ASSERT_TRUE(name) << c.cmd;
    auto allowed = check_permission(c.cmd, *name);
    EXPECT_EQ(allowed.ok(), c.granted) << c.cmd;
    if (!allowed) {
      EXPECT_NE(allowed.error().find("not allowed"), std::string::npos) << c.cmd;
    }
  }
  // Without the lower-case "plugin:" prefix a name is no facility call at all, so there is nothing
  // to check a permission for.
  EXPECT_FALSE(parse_facility_name("providers_list"));
  EXPECT_FALSE(parse_facility_name("Plugin:window|close"));
}

TEST(ShellOpener, OpensOnlyWebMailAndPhoneAddresses) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://kestrune.com/privacy", true}, {"http://127.0.0.1:8080/x", true}, {"HTTPS://EXAMPLE.COM", true},
      {"mailto:support@kestrune.com", true},  {"tel:+4930123456", true},         {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},          {"app://localhost/index.html", false}, {"data:text/html,hi", false},
      {"https:evil", false},                  {"ftp://x", false},                {"", false},
      {"/etc/passwd", false},                 {"https://x/\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_openable_url(c.url).ok(), c.ok) << c.url;
}

TEST(ShellDialog, DecodesOpenOptions) {
  // The key "unknown" has no meaning to the decoder and must be ignored, not refused, so the page
  // may send more than the shell reads.
  auto o = decode_open_dialog(json::parse(R"({"multiple":true,"directory":false,"unknown":1,
      "filters":[{"name":"Images","extensions":["png","jpg"]}]})"));
  ASSERT_TRUE(o) << o.error();
  EXPECT_TRUE(o->multiple);
  ASSERT_EQ(o->filters.size(), 1u);
  EXPECT_EQ(o->filters[0].extensions, (std::vector<std::string>{"png", "jpg"}));
  // None of the open options is required: an empty object decodes.
  EXPECT_TRUE(decode_open_dialog(json::object()));

  // A value of the wrong type is an error and does not fall back to a default. A filter must carry
  // an extensions list, and that list may hold only strings.
  for (const char* bad : {R"({"multiple":"yes"})", R"({"filters":{}})", R"({"filters":[{"name":"x"}]})",
                          R"({"filters":[{"name":"x","extensions":[1]}]})"}) {
    auto r = decode_open_dialog(json::parse(bad));
    ASSERT_FALSE(r) << bad;
    // The error names the command, so the page can tell which call had the bad argument.
    EXPECT_NE(r.error().find("plugin:dialog|open"), std::string::npos) << r.error();
  }
  // Unlike the open options, a message dialog has a required field, the message, and its kind must
  // be one the decoder knows.
  EXPECT_FALSE(decode_message_dialog("plugin:dialog|ask", json::object()));
  EXPECT_FALSE(decode_message_dialog("plugin:dialog|ask", json::parse(R"({"message":"m","kind":"fatal"})")));
  EXPECT_TRUE(decode_message_dialog("plugin:dialog|ask", json::parse(R"({"message":"m","kind":"warning"})")));
}

// Lays out a data folder whose private files sit beside the downloads folder, then plants links in
// downloads that lead out of it and links that stay inside. The tests below check that the first
// sort is refused and the second served.
class AssetScope : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. The removal that follows
    // clears what an earlier run with the same id may have left, since creating a link fails when
    // its name is taken.
    data_ = fs::temp_directory_path() / ("lumora-asset-" + std::to_string(::getpid()));
    fs::remove_all(data_);
    downloads_ = data_ / "downloads";
    fs::create_directories(downloads_ / "scenarios" / "s1");
    put(data_ / "lumora.db", "SQLite format 3");
    put(data_ / ".lu_master_key", "0123456789abcdef0123456789abcdef");
    put(downloads_ / "scenarios" / "s1" / "image 1.png", "png");
    put(downloads_ / "ünï.png", "png");
    // Two ways out by symbolic link: one on the file itself, one on a folder in the middle of the
    // path. The third link below points back inside and has to keep working.
    fs::create_symlink(data_ / "lumora.db", downloads_ / "db-link.png");
    fs::create_symlink(data_, downloads_ / "data-link");
    fs::create_symlink(downloads_ / "scenarios" / "s1" / "image 1.png", downloads_ / "inside-link.png");
    // Hard links pass every path check: only the file's identity tells.
    fs::create_hard_link(data_ / ".lu_master_key", downloads_ / "key-hard.png");
    fs::create_hard_link(data_ / "lumora.db", downloads_ / "scenarios" / "db-hard.png");
    // This image also has two names, but both lie in downloads. It keeps the rule from being
    // simplified to refusing every file with more than one link.
    fs::create_hard_link(downloads_ / "scenarios" / "s1" / "image 1.png", downloads_ / "image-hard.png");
  }
  void TearDown() override { fs::remove_all(data_); }
  static void put(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

  fs::path data_, downloads_;
};

TEST_F(AssetScope, ServesOnlyRegularFilesBelowTheDownloadsFolder) {
  const std::string d = downloads_.string();
  struct Case {
    std::string uri_path;
    bool served;
  } cases[] = {
      {d + "/scenarios/s1/image%201.png", true},
      {percent_encode_path(d + "/ünï.png"), true},
      {d + "/inside-link.png", true},
      {data_.string() + "/lumora.db", false},
      {data_.string() + "/.lu_master_key", false},
      {d + "/../lumora.db", false},
      {d + "/%2E%2E/lumora.db", false},
      {d + "/scenarios/../../.lu_master_key", false},
      {d + "/db-link.png", false},
      {d + "/key-hard.png", false},
      {d + "/scenarios/db-hard.png", false},
      {d + "/image-hard.png", true},
      {d + "/data-link/lumora.db", false},
      {d + "/scenarios", false},
      {d, false},
      {d + "/missing.png", false},
      {"/etc/passwd", false},
      {"relative/path.png", false},
      {d + "/bad%zz.png", false},
      {d + "/nul%00.png", false},
  };
  for (const auto& c : cases) {
    // The path arrives percent-encoded and has to be decoded before the scope check: "%2E%2E" is
    // ".." and must not get through as an ordinary folder name. A broken escape such as "%zz" or
    // an encoded zero byte is refused, and so are folders, including the downloads folder itself.
    auto r = resolve_asset_path(c.uri_path, downloads_);
    EXPECT_EQ(r.ok(), c.served) << c.uri_path << (r ? "" : " -> " + r.error());
  }
}

TEST_F(AssetScope, ConvertsOnlyPathsInsideTheFolder) {
  auto url = asset_url_for(downloads_ / "scenarios" / "s1" / "image 1.png", downloads_);
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(*url, "asset://localhost" + downloads_.string() + "/scenarios/s1/image%201.png");
  // What the URL names is what the scheme serves.
  auto back = resolve_asset_path(url->substr(std::string("asset://localhost").size()), downloads_);
  ASSERT_TRUE(back) << back.error();
  // The resolved path has its links followed, so it is compared with the canonical form; the
  // temporary folder may itself be reached through a link.
  EXPECT_EQ(*back, fs::canonical(downloads_ / "scenarios" / "s1" / "image 1.png"));

  for (const fs::path& outside : {data_ / "lumora.db", downloads_ / ".." / ".lu_master_key",
                                  downloads_ / "data-link" / "lumora.db", fs::path("downloads/x.png"),
                                  downloads_ / "key-hard.png", downloads_ / "scenarios" / "db-hard.png"})
    EXPECT_FALSE(asset_url_for(outside, downloads_)) << outside;
  EXPECT_TRUE(asset_url_for(downloads_ / "image-hard.png", downloads_));
  // Conversion does not need the file to exist yet, while resolve_asset_path refuses a missing
  // one. The page can therefore get an address before the download is written.
  EXPECT_TRUE(asset_url_for(downloads_ / "not-yet-written.png", downloads_));
}

}  // namespace

// Attacks on the native side from the page: writes that try to leave the
// downloads folder, reads of the application's own secrets, reads that would
// block, keys echoed back in provider error pages, loose file modes.

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>

#include "app/app_state.h"
#include "base/ids.h"
#include "base/json_text.h"
#include "commands/command_table.h"
#include "crypto/vault.h"
#include "provider_http/chat.h"
#include "provider_http/endpoints.h"
#include "provider_http/model_listing.h"
#include "provider_http/reply_excerpt.h"
#include "provider_test_support.h"

namespace lumora::testing {
namespace {

namespace fs = std::filesystem;

// Opens in binary mode so the bytes come back unchanged. A file that cannot be opened gives an
// empty string, the same as an empty file, so callers that care about the difference compare
// against known content.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every entry below `root` (links not followed) with its content or target.
std::map<std::string, std::string> tree(const fs::path& root) {
  // A map keyed by relative path gives two snapshots the same order, so comparing them with ==
  // shows an added, missing or changed entry.
  std::map<std::string, std::string> out;
  std::error_code ec;
  // The error_code overloads end the walk on a failure instead of throwing, which leaves the map
  // with what was collected up to that point.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    auto rel = it->path().lexically_relative(root).string();
    // The link check has to come first. is_regular_file follows links, so a link to a file would
    // otherwise be recorded by its target's content and a retargeted or replaced link could go
    // unnoticed.
    if (it->is_symlink()) out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file()) out[rel] = read_all(it->path());
    else out[rel] = "/";
  }
  return out;
}

// Gives each test its own data directory and a second folder beside it, both named with a fresh
// id, and a dispatcher over the command table, so tests call commands by name with JSON arguments.
// The outside folder stands for places that a write to the downloads folder must not reach.
class NativeSecurityTest : public FakeProviderTest {
 protected:
  void SetUp() override {
    FakeProviderTest::SetUp();
    dir_ = fs::temp_directory_path() / ("lumora-security-" + new_uuid());
    outside_ = fs::temp_directory_path() / ("lumora-outside-" + new_uuid());
    fs::create_directories(outside_);
    { std::ofstream(outside_ / "x.txt") << "outside"; }
    auto state = setup_app_state(dir_, settings());
    // A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still runs.
    // dispatcher_ is then null, and resetting a null unique_ptr does nothing.
    ASSERT_TRUE(state.ok()) << state.error();
    // Storing a key here means the directory holds .lu_master_key as well as lumora.db when a test
    // starts; the path test asserts that both exist before it relies on them.
    ASSERT_TRUE(crypto::encrypt_api_key("sk-stored", dir_).ok());
    dispatcher_ = std::make_unique<Dispatcher>(*state, command_table());
  }
  void TearDown() override {
    // The dispatcher works on state that lives in dir_, so it is destroyed before the directory is
    // deleted.
    dispatcher_.reset();
    fs::remove_all(dir_);
    fs::remove_all(outside_);
  }
  Result<json> call(const std::string& cmd, const json& args) { return invoke(*dispatcher_, cmd, args); }
  fs::path downloads() { return dir_ / "downloads"; }

  // Links a page could have planted with earlier writes or that a user made.
  void plant_links() {
    // Starts from nothing every time: a successful write replaces dbfile or keyfile by a regular
    // file, and create_symlink throws when the name is already taken. remove_all deletes the links
    // themselves and leaves their targets alone.
    fs::remove_all(downloads());
    fs::create_directories(downloads() / "deep");
    // A relative target is resolved from the folder that holds the link. Thus ".." in downloads
    // and "../.." in downloads/deep both lead to the data directory, one at the first level and
    // one a level deeper.
    fs::create_directory_symlink("..", downloads() / "uplink");
    fs::create_directory_symlink("../..", downloads() / "deep" / "up2");
    fs::create_directory_symlink(outside_, downloads() / "outlink");
    fs::create_symlink("../lumora.db", downloads() / "dbfile");
    fs::create_symlink(dir_ / ".lu_master_key", downloads() / "keyfile");
  }

  // The data directory apart from the downloads folder, and the outside folder.
  std::map<std::string, std::string> protected_state() {
    auto out = tree(dir_);
    // rfind with position 0 is a prefix test. It drops the downloads entry itself and everything
    // below it, since those are expected to change.
    std::erase_if(out, [](const auto& e) { return e.first.rfind("downloads", 0) == 0; });
    // The prefix keeps names of the outside folder apart from equal names in the data directory.
    for (auto& [k, v] : tree(outside_)) out["outside/" + k] = v;
    return out;
  }

  fs::path dir_;
  fs::path outside_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

// One relative path with the error text expected from writing to it and from resolving it. The two
// differ because a write can be refused for where it would land, while resolving a name that does
// not exist reports it as missing.
struct PathAttack {
  std::string rel;
  std::string write;    // "" when the write succeeds
  std::string resolve;  // "" when the path resolves
};

TEST_F(NativeSecurityTest, PathAttacksNeverLandOutsideTheDownloadsFolder) {
  // Linux file systems commonly allow 255 bytes in one name, so 255 is the longest that can be
  // written and 256 the first that fails.
  const std::string n255(255, 'n');
  const std::string n256(256, 'n');
  // The explicit length 13 keeps the NUL inside the string: 8 bytes of "clip.mp4", the NUL, then 4
  // bytes of ".png". Without it the literal would end at "clip.mp4". Paths through links come in
  // pairs: outlink/x.txt exists, so resolving it gives "Invalid path", while outlink/y.txt does
  // not and gives "Missing file".
  const std::vector<PathAttack> cases = {
      {"../lumora.db", "Invalid relative path", "Invalid relative path"},
      {"a/../../.lu_master_key", "Invalid relative path", "Invalid relative path"},
      {"/etc/passwd", "Invalid relative path", "Invalid relative path"},
      {std::string("clip.mp4\0.png", 13), "Invalid relative path", "Invalid relative path"},
      {"a\nb.png", "Invalid relative path", "Invalid relative path"},
      {"a\x1b[31m.png", "Invalid relative path", "Invalid relative path"},
      {"a\x7f.png", "Invalid relative path", "Invalid relative path"},
      {"uplink/lumora.db", "Invalid destination", "Invalid path"},
      {"uplink/.lu_master_key", "Invalid destination", "Invalid path"},
      {"uplink/new/x.bin", "Invalid destination", "Missing file: uplink/new/x.bin"},
      {"deep/up2/lumora.db", "Invalid destination", "Invalid path"},
      {"outlink/x.txt", "Invalid destination", "Invalid path"},
      {"outlink/y.txt", "Invalid destination", "Missing file: outlink/y.txt"},
      // A link under the final name is replaced by the file, not followed.
      {"dbfile", "", "Invalid path"},
      {"keyfile", "", "Invalid path"},
      {n255, "", "Missing file: " + n255},
      {"a/" + n255, "", "Missing file: a/" + n255},
      {n256, "File name too long", "Missing file: " + n256},
  };
  fakes::Script payload;
  payload.method = "GET";
  payload.path = "/payload";
  // The same six bytes that the write command sends, so one content check serves both commands.
  payload.body = "attack";
  fake().script(payload);

  plant_links();
  const auto before = protected_state();
  // Without these two entries in the snapshot, an unchanged snapshot would say nothing about the
  // database or the key.
  ASSERT_TRUE(before.count("lumora.db") && before.count(".lu_master_key"));
  for (const auto& c : cases) {
    // Dumping the path as JSON escapes its control characters, so a failure message shows the NUL
    // or escape byte readably.
    SCOPED_TRACE(json(c.rel).dump());
    plant_links();
    // Resolved on freshly planted links, before any write of this case, so the answer describes
    // the links and not a file left by a write.
    auto resolved = call("resolve_downloads_path", {{"relativePath", c.rel}});
    EXPECT_EQ(resolved.ok() ? "" : resolved.error(), c.resolve);

    for (const char* cmd : {"write_bytes_to_downloads", "download_url_to_downloads"}) {
      SCOPED_TRACE(cmd);
      // Planted again for each command. Otherwise the first command's file would already have
      // replaced the link, and the second would never meet it.
      plant_links();
      json args{{"relativePath", c.rel}};
      if (std::string_view(cmd) == "write_bytes_to_downloads") {
        args["bytes"] = json::array({97u, 116u, 116u, 97u, 99u, 107u});  // "attack"
      } else {
        args["url"] = origin() + "/payload";
      }
      auto written = call(cmd, args);
      EXPECT_EQ(written.ok() ? "" : written.error(), c.write);
      if (written.ok()) {
        EXPECT_EQ(*written, c.rel);
        fs::path file = downloads() / c.rel;
        // is_symlink looks at the entry itself without following it. For dbfile and keyfile this
        // shows that the link gave way to a real file.
        EXPECT_FALSE(fs::is_symlink(file));
        EXPECT_EQ(read_all(file), "attack");
        auto again = call("resolve_downloads_path", {{"relativePath", c.rel}});
        ASSERT_TRUE(again.ok()) << again.error();
        // Compared in canonical form because the temporary directory may itself be reached through
        // a link.
        EXPECT_EQ(again->get<std::string>(), fs::canonical(file).string());
      }
      // Checked after accepted and refused writes alike. For dbfile the write succeeds, yet
      // lumora.db must still have its old bytes.
      EXPECT_EQ(protected_state(), before);
    }
  }
  // The database and the key still work.
  EXPECT_TRUE(call("providers_list", json::object()).ok());
  auto key = crypto::encrypt_api_key("again", dir_);
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(crypto::decrypt_api_key(*key, dir_).value(), "again");
}

TEST_F(NativeSecurityTest, ReadFileBytesRefusesTheApplicationsOwnFiles) {
  fs::create_directories(downloads() / "sub");
  { std::ofstream(downloads() / "sub" / "ok.bin") << "ok"; }
  { std::ofstream(dir_ / "install-id") << "id"; }
  fs::create_symlink(dir_ / "lumora.db", outside_ / "db-link");
  fs::create_symlink(dir_ / ".lu_master_key", outside_ / "key-link");
  fs::create_directory_symlink(dir_, outside_ / "data-link");
  // A hard link has no target to resolve: its canonical path stays in the outside folder. Only the
  // identity of the file, not its path, can show that it is the key. Both folders lie under the
  // temporary directory, as a hard link cannot cross file systems.
  fs::create_hard_link(dir_ / ".lu_master_key", outside_ / "key-hardlink");
  fs::create_directory_symlink("..", downloads() / "uplink");

  const std::vector<fs::path> refused = {
      dir_ / ".lu_master_key", dir_ / "lumora.db",       dir_ / "install-id",
      outside_ / "db-link",    outside_ / "key-link",    outside_ / "data-link" / "lumora.db",
      outside_ / "key-hardlink", downloads() / "uplink" / ".lu_master_key", dir_ / "downloads" / ".." / "lumora.db",
  };
  for (const auto& p : refused) {
    auto r = call("read_file_bytes", {{"path", p.string()}});
    ASSERT_FALSE(r.ok()) << p;
    // The message quotes the path as it was asked for, not the place it resolves to.
    EXPECT_EQ(r.error(), "Cannot read the application's own data files: " + p.string());
  }
  // The refusal must not cover too much: a file in downloads is inside the data directory and
  // still readable, and so is an ordinary file elsewhere.
  EXPECT_EQ(call("read_file_bytes", {{"path", (downloads() / "sub" / "ok.bin").string()}}).value(),
            json::binary({'o', 'k'}));
  EXPECT_EQ(call("read_file_bytes", {{"path", (outside_ / "x.txt").string()}}).value(),
            json::binary({'o', 'u', 't', 's', 'i', 'd', 'e'}));
}

TEST_F(NativeSecurityTest, ReadFileBytesAnswersAtOnceForWhatIsNotARegularFile) {
  auto fifo = outside_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading waits until a writer opens it. The call runs on its own thread so
  // that the test can notice the wait.
  auto answer = std::async(std::launch::async, [&] { return call("read_file_bytes", {{"path", fifo.string()}}); });
  if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // The future of std::async waits for its task when destroyed, so leaving through FAIL would
    // hang too. Opening the FIFO for writing releases the reader first.
    std::ofstream(fifo) << "unblock";  // lets the test end instead of hanging
    FAIL() << "read_file_bytes blocked on a FIFO";
  }
  auto r = answer.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a regular file: " + fifo.string());
  EXPECT_EQ(call("read_file_bytes", {{"path", "/dev/null"}}).error(), "Not a regular file: /dev/null");
  EXPECT_EQ(call("read_file_bytes", {{"path", outside_.string()}}).error(), "Is a directory");
}

TEST_F(NativeSecurityTest, DataDirectoryAndDatabaseAreOwnerOnly) {
  struct stat st{};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  // The mask drops the file type bits, which stat returns in the same field as the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir_ / "lumora.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir_ / ".lu_master_key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A provider (or a proxy in front of it) that echoes the request, headers and
// address included, in its 401 page.
TEST_F(NativeSecurityTest, ProviderErrorTextsNeverCarryTheKey) {
  // No "%" in it: the fake server (cpp-httplib) decodes header values.
  const std::string key = "sk-Secret/+=Key~42";
  // The key has characters that percent-encoding changes, so its two forms differ. Google's
  // requests carry the key in the query, which is how an echoed address comes to hold the encoded
  // form.
  const std::string encoded = percent_encode(key);
  // One chat path and one listing path for each of the five kinds called below, ten in all.
  for (const char* path : {"/oa/v1/chat/completions", "/an/v1/messages", "/gm/v1beta/models/gm:generateContent",
                           "/co/v2/chat", "/fal-run/fal-ai/flux/dev", "/oa/v1/models", "/an/v1/models",
                           "/gm/v1beta/models", "/co/v1/models", "/fal/v1/models"}) {
    fakes::Script s;
    s.path = path;
    s.status = 401;
    s.echo_request = true;
    fake().script(s);
  }
  struct Case {
    const char* kind;
    const char* model;
  };
  std::vector<std::string> messages;
  for (const Case& c : {Case{"openai", "gpt"}, Case{"anthropic", "claude"}, Case{"google", "gm"},
                        Case{"cohere", "command"}, Case{"fal", "fal-ai/flux/dev"}}) {
    provider_http::ChatInput in{c.model, json::parse(R"([{"role":"user","content":"hi"}])"), json::object()};
    auto chat = provider_http::chat_for_kind(client(), settings(), c.kind, in, key);
    ASSERT_FALSE(chat.ok()) << c.kind;
    messages.push_back(chat.error());
    auto listed = provider_http::fetch_models_for_kind(client(), settings(), c.kind, key);
    ASSERT_FALSE(listed.ok()) << c.kind;
    messages.push_back(listed.error());
  }
  // The echo really held the key: the requests carried it.
  auto recorded = fake().requests_json().dump();
  EXPECT_THAT(recorded, ::testing::HasSubstr(key));
  EXPECT_THAT(recorded, ::testing::HasSubstr(encoded));
  for (const auto& m : messages) {
    EXPECT_THAT(m, ::testing::HasSubstr("(401 Unauthorized): "));
    EXPECT_THAT(m, ::testing::HasSubstr("REDACTED"));
    EXPECT_THAT(m, ::testing::Not(::testing::HasSubstr(key))) << m;
    EXPECT_THAT(m, ::testing::Not(::testing::HasSubstr(encoded))) << m;
    // Finds a key that was replaced only in part, or that appears in some other escaped form.
    EXPECT_THAT(m, ::testing::Not(::testing::HasSubstr("Secret"))) << m;
  }
}

TEST_F(NativeSecurityTest, ProviderErrorTextsKeepAtMostFourKibOfTheBody) {
  std::string page = "<html>" + std::string(5000, 'x') + std::string(8 << 20, 'y');
  // The two bytes take positions 4095 and 4096, so a plain cut after 4096 bytes would keep half a
  // character.
  page.replace(4095, 2, "\xC3\xA9");  // a two-byte character across the limit
  respond("POST", "/oa/v1/chat/completions", 500, page);
  provider_http::ChatInput in{"gpt", json::array(), json::object()};
  auto chat = provider_http::chat_for_kind(client(), settings(), "openai", in, std::string("sk-k"));
  ASSERT_FALSE(chat.ok());
  const std::string opening = "chat failed (500 Internal Server Error): ";
  // This check is fatal because substr below would throw if the error were shorter than the
  // opening.
  ASSERT_EQ(chat.error().rfind(opening, 0), 0u);
  // The cut steps back to the last whole character: 4095 bytes remain, followed by the UTF-8
  // ellipsis that marks the shortening.
  EXPECT_EQ(chat.error().substr(opening.size()), page.substr(0, 4095) + "\xE2\x80\xA6");
  EXPECT_EQ(provider_http::reply_excerpt("short", {"k"}), "short");
  // One key in three spellings: plain, percent-encoded, and with the slash escaped as JSON allows.
  // The text around them stays as it was.
  EXPECT_EQ(provider_http::reply_excerpt("a sk/1 b sk%2F1 c \"sk\\/1\"", {"sk/1"}), "a REDACTED b REDACTED c \"REDACTED\"");
}

TEST(JsonTextBytes, ByteArraysTakeRoomForThemselvesOnly) {
  // Sizing each byte array by the rest of the body made a body of many
  // (duplicate) byte members quadratic; each array must take its own size.
  std::string text = R"({"bytes":[1,2,3],"bytes":[4,5],"pad":")" + std::string(1 << 20, 'p') + "\"}";
  // Names the members to be read as byte arrays; "pad" is not listed and is only bulk after them.
  const std::string_view keys[] = {"bytes"};
  auto parsed = json_text::parse(text, keys, 0);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const auto& bytes = (*parsed)["bytes"].get_binary();
  // With a duplicate member the last one wins, so 4 and 5 replace 1, 2 and 3.
  EXPECT_EQ(bytes, json::binary_t(std::vector<std::uint8_t>{4, 5}));
  // Room reserved by the remaining text would be about a million bytes because of the pad, so a
  // bound of 64 tells the two apart while leaving the vector some slack.
  EXPECT_LT(bytes.capacity(), 64u);
}

}  // namespace
}  // namespace lumora::testing

// The updater against real minisign signatures (Debian's minisign tool) and a
// loopback HTTP server standing in for the release storage.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/json_text.h"
#include "base/base64.h"
#include "crypto/vault.h"
#include "shell/updater/feed.h"
#include "shell/updater/installer.h"
#include "shell/updater/minisign.h"
#include "shell/updater/version.h"

namespace fs = std::filesystem;
using namespace lumora;
using namespace lumora::updater;

namespace {

// Reads in binary so signatures see the exact bytes. A file that cannot be opened gives an empty
// string, not an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream closes on return, so the content is on disk before minisign or the installer opens
// the file.
void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Returns the status of std::system, where 0 means the command ran and succeeded. Its output is
// thrown away, so a failing step shows only through that status.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A scratch folder with two minisign key pairs and a signed "release".
class Minisign : public ::testing::Test {
 protected:
  // Runs once for the whole suite, because making keys and signing start a process each time. The
  // tests therefore share one folder: they may read the keys, builds and signatures but must write
  // only to names of their own.
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("lumora-minisign-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The -W flag makes keys without a password; otherwise minisign would stop to ask for one.
    for (const char* name : {"release", "other"}) {
      auto base = (dir_ / name).string();
      ASSERT_EQ(run("minisign -G -W -f -p " + base + ".pub -s " + base + ".key"), 0) << "minisign -G for " << name;
    }
    write_file(dir_ / "app-1.0.7", std::string("#!/bin/sh\necho new build 1.0.7\n") + std::string(4096, 'x'));
    // Signs the 1.0.7 build with either key. The -l flag asks for the legacy form, which signs the
    // file itself; without it minisign signs a hash of the file. The text after -t becomes the
    // trusted comment, which is signed as well and is where the updater reads the version.
    auto sign = [](const std::string& key, const std::string& sig, bool legacy) {
      return run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + (dir_ / key).string() + " -x " +
                 (dir_ / sig).string() + " -t 'lumora 1.0.7' -m " + (dir_ / "app-1.0.7").string());
    };
    // Genuinely signed builds whose signed version is not what a feed may claim.
    write_file(dir_ / "app-1.0.5", std::string("#!/bin/sh\necho old build 1.0.5\n") + std::string(4096, 'o'));
    // Signs with the release key and a freely chosen comment. With an empty comment -t is left out
    // and minisign writes its default one, which mentions the file name; the "1.0.7" in that name
    // must not be taken for a signed version.
    auto sign_as = [](const std::string& file, const std::string& sig, const std::string& comment) {
      return run("minisign -S -s " + (dir_ / "release.key").string() + " -x " + (dir_ / sig).string() +
                 (comment.empty() ? std::string() : " -t '" + comment + "'") + " -m " + (dir_ / file).string());
    };
    ASSERT_EQ(sign_as("app-1.0.5", "old.minisig", "lumora-desktop 1.0.5 linux-x86_64"), 0);
    // The bytes are those of the 1.0.7 build but the comment says 1.0.6. Only the comment counts,
    // so this stands for a release no newer than the running program.
    ASSERT_EQ(sign_as("app-1.0.7", "same.minisig", "lumora-desktop 1.0.6 linux-x86_64"), 0);
    ASSERT_EQ(sign_as("app-1.0.7", "unversioned.minisig", ""), 0);
    // A tab instead of a space, a leading "v" and a build suffix: all three have to be accepted
    // and still compare equal to 1.0.7.
    ASSERT_EQ(sign_as("app-1.0.7", "tabbed.minisig", "lumora-desktop\tv1.0.7+build.3"), 0);
    ASSERT_EQ(sign("release.key", "prehashed.minisig", false), 0);
    ASSERT_EQ(sign("release.key", "legacy.minisig", true), 0);
    ASSERT_EQ(sign("other.key", "other.minisig", false), 0);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string file(const char* name) { return read_file(dir_ / name); }
  // The build setting's form: Base64 of the whole public-key file.
  static std::string setting_key(const char* name = "release.pub") { return base64_encode(file(name)); }

  // Static because the suite's setup runs before any test object exists.
  static inline fs::path dir_;
};

TEST_F(Minisign, PublicKeySettingIsBase64OfTheKeyFile) {
  auto text = setting_key();
  // The key file has two lines, 56 and 57 bytes long with their line ends. Those 113 bytes make 38
  // groups of three, the last one padded, and each group becomes four characters: 152.
  EXPECT_EQ(text.size(), 152u) << text;
  EXPECT_TRUE(parse_public_key(text)) << text;
  // The plain text of the key file is accepted as well as its Base64 form.
  EXPECT_TRUE(parse_public_key(file("release.pub")));
  EXPECT_FALSE(parse_public_key("not a key"));
  EXPECT_FALSE(parse_public_key(""));
}

TEST_F(Minisign, VerifiesBothSignatureForms) {
  auto key = parse_public_key(setting_key());
  ASSERT_TRUE(key);
  const std::string app = file("app-1.0.7");
  struct Case {
    const char* sig;
    bool base64;
  } cases[] = {{"prehashed.minisig", false}, {"legacy.minisig", false}, {"prehashed.minisig", true},
               {"legacy.minisig", true}};
  for (const auto& c : cases) {
    std::string sig = file(c.sig);
    // The release feed carries the signature file wrapped in Base64, so both forms have to verify.
    if (c.base64) sig = base64_encode(sig);
    auto ok = verify(app, sig, *key);
    EXPECT_TRUE(ok) << c.sig << (c.base64 ? " (base64)" : "") << ": " << ok.error();
  }
}

TEST_F(Minisign, RefusesWhatDoesNotMatch) {
  auto key = parse_public_key(setting_key());
  auto other_key = parse_public_key(setting_key("other.pub"));
  ASSERT_TRUE(key && other_key);
  std::string app = file("app-1.0.7");
  std::string tampered = app;
  // Flips one bit and keeps the length, so only the signature can reveal the change. The truncated
  // copy covers the other case, a changed length.
  tampered[10] ^= 1;
  std::string truncated = app.substr(0, app.size() - 1);
  std::string sig = file("prehashed.minisig");
  std::string comment_changed = sig;
  // The replacement is just as long, 12 characters. The archive's own signature still matches
  // here; what fails is the second signature, which covers the trusted comment.
  comment_changed.replace(comment_changed.find("lumora 1.0.7"), 12, "lumora 9.9.9");
  std::string bad_line = sig;
  // The first line break ends the untrusted comment, so this is the fifth character of the
  // signature line. Flipping its lowest bit can give another Base64 letter, "B" to "C", or a
  // character outside the alphabet, "A" to "@". The kind of refusal thus depends on the random
  // key, and the row below names no text.
  bad_line[bad_line.find('\n') + 5] ^= 0x01;  // inside the signature's Base64

  struct Case {
    const char* what;
    std::string message, signature;
    const PublicKey* key;
    const char* expect;
  } cases[] = {
      {"tampered archive", tampered, sig, &*key, "Signature verification failed"},
      {"truncated archive", truncated, sig, &*key, "Signature verification failed"},
      {"tampered, legacy", tampered, file("legacy.minisig"), &*key, "Signature verification failed"},
      {"other key signed", app, file("other.minisig"), &*key, "different key"},
      {"checked with other key", app, sig, &*other_key, "different key"},
      {"trusted comment changed", app, comment_changed, &*key, "trusted comment"},
      {"malformed: garbage", app, "garbage", &*key, "not a minisign signature"},
      {"malformed: empty", app, "", &*key, "not a minisign signature"},
      {"malformed: damaged line", app, bad_line, &*key, ""},
      {"malformed: two lines", app, sig.substr(0, sig.find("trusted comment:")), &*key, "not a minisign signature"},
  };
  for (const auto& c : cases) {
    auto r = verify(c.message, c.signature, *c.key);
    ASSERT_FALSE(r) << c.what;
    // An empty expected text is found in every string, so such a row asks only that verification
    // fails.
    EXPECT_NE(r.error().find(c.expect), std::string::npos) << c.what << ": " << r.error();
  }
}

TEST_F(Minisign, InstallReplacesOnlyAfterVerification) {
  const fs::path target = dir_ / "installed-program";
  const std::string old_program = "#!/bin/sh\necho old build\n";
  const std::string app = file("app-1.0.7");
  std::string tampered = app;
  tampered.back() ^= 1;
  struct Case {
    const char* what;
    std::string bytes, signature, key;
    bool installs;
  } cases[] = {
      {"tampered archive", tampered, file("prehashed.minisig"), setting_key(), false},
      {"other key", app, file("other.minisig"), setting_key(), false},
      {"wrong configured key", app, file("prehashed.minisig"), setting_key("other.pub"), false},
      {"malformed signature", app, "untrusted comment: x\nAAAA\n", setting_key(), false},
      {"empty download", "", file("prehashed.minisig"), setting_key(), false},
      {"good prehashed", app, file("prehashed.minisig"), setting_key(), true},
      {"good legacy", app, file("legacy.minisig"), setting_key(), true},
  };
  for (const auto& c : cases) {
    // Each round starts again from the old program with mode 0700, because a successful row leaves
    // the new one behind.
    write_file(target, old_program);
    fs::permissions(target, fs::perms(0700));
    auto r = install_verified(c.bytes, c.signature, c.key, target);
    EXPECT_EQ(r.ok(), c.installs) << c.what << ": " << (r ? "" : r.error());
    // Compares inside EXPECT_TRUE so that a mismatch does not print both programs, padding and
    // all.
    EXPECT_TRUE(read_file(target) == (c.installs ? app : old_program)) << c.what;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // An installed program gets mode 0755 whatever the old one had, while a refused install leaves
    // the old 0700 as it was. The mask drops the file-type bits that stat also reports.
    EXPECT_EQ(st.st_mode & 0777, c.installs ? 0755u : 0700u) << c.what;
    // No temporary file is left beside the program.
    for (const auto& e : fs::directory_iterator(dir_))
      EXPECT_EQ(e.path().filename().string().find(".installed-program.update-"), std::string::npos) << c.what;
  }
}

// The whole flow over loopback: feed, download, verify, replace.
TEST_F(Minisign, ChecksAndInstallsFromAFeed) {
  httplib::Server server;
  const std::string app = file("app-1.0.7");
  std::string feed;
  // The handler reads feed at the moment of the request, so assigning the variable decides what
  // the next check sees. The test assigns it only between calls that wait for their response, so
  // no lock is needed.
  server.Get("/updater/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(feed, "application/json");
  });
  server.Get("/files/app-1.0.7", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(app, "application/octet-stream");
  });
  server.Get("/files/tampered", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(app + "!", "application/octet-stream");
  });
  // Binding comes before the thread starts, so the port is already known here. The system picks a
  // free one, which keeps parallel runs from colliding. The listening call blocks until the server
  // is stopped and therefore gets its own thread.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // The signature is the genuine one for app-1.0.7 whatever the path, so "/files/tampered" offers
  // one byte too many under a signature that is itself valid.
  auto make_feed = [&](const std::string& version, const std::string& path) {
    json doc = {{"version", version},
                {"notes", "Faster runs"},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"platforms",
                 {{std::string(platform_key()),
                   {{"url", base + path}, {"signature", base64_encode(file("prehashed.minisig"))}}}}}};
    return doc.dump();
  };

  auto http = http::Client::create();
  ASSERT_TRUE(http);
  const fs::path target = dir_ / "feed-program";

  feed = make_feed("1.0.6", "/files/app-1.0.7");
  auto same = check(**http, base + "/updater/latest.json", "1.0.6");
  ASSERT_TRUE(same) << same.error();
  // There are two layers: the check succeeded, and the optional inside it is empty because 1.0.6
  // is not newer than 1.0.6.
  EXPECT_FALSE(*same);

  auto missing = check(**http, base + "/nowhere.json", "1.0.6");
  // A feed that cannot be fetched is an error and must not look like "no update".
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("404"), std::string::npos) << missing.error();

  feed = make_feed("1.0.7", "/files/tampered");
  auto offered = check(**http, base + "/updater/latest.json", "1.0.6");
  ASSERT_TRUE(offered && *offered);
  // Gives the target a known content, so the check below can tell that the refused install did not
  // touch it.
  write_file(target, "old");
  auto refused = download_and_install(**http, **offered, setting_key(), "1.0.6", target);
  EXPECT_FALSE(refused);
  EXPECT_EQ(read_file(target), "old");

  // The feed says "v1.0.7" while the signature says "1.0.7"; the prefix must not count as a
  // difference.
  feed = make_feed("v1.0.7", "/files/app-1.0.7");
  offered = check(**http, base + "/updater/latest.json", "1.0.6");
  ASSERT_TRUE(offered && *offered);
  EXPECT_EQ((*offered)->notes.value_or(""), "Faster runs");
  auto installed = download_and_install(**http, **offered, setting_key(), "1.0.6", target);
  EXPECT_TRUE(installed) << installed.error();
  EXPECT_TRUE(read_file(target) == app);

  // Stopping makes the blocked listening call return. Joining without it would wait for ever.
  server.stop();
  thread.join();
}

// The feed is not signed, only the release is: a feed claiming a new
// version for a genuinely signed older build must not roll the program
// back. Nothing is downloaded when the signed version does not hold.
TEST_F(Minisign, RefusesAReleaseWhoseSignedVersionIsNotTheOfferedNewerOne) {
  httplib::Server server;
  std::string feed;
  // Atomic because the server's thread counts while the test's thread resets and reads.
  std::atomic<int> downloads{0};
  server.Get("/updater/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(feed, "application/json");
  });
  // The part of the address after /files/ names the file to serve from the suite's folder, so each
  // row picks its build through its address alone.
  server.Get(R"(/files/(app-[0-9.]+))", [&](const httplib::Request& req, httplib::Response& res) {
    ++downloads;
    res.set_content(file(req.matches[1].str().c_str()), "application/octet-stream");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  auto http = http::Client::create();
  ASSERT_TRUE(http);
  const fs::path target = dir_ / "rollback-program";

  struct Case {
    const char* what;
    std::string offered, file, signature, current;
    // The expected part of the refusal; a null pointer marks the rows that must install.
    const char* error;  // nullptr: installs
  } cases[] = {
      {"a 9.9.9 feed pointing at a signed 1.0.5", "9.9.9", "app-1.0.5", "old.minisig", "1.0.6",
       "signed as version 1.0.5 but the release feed offers 9.9.9"},
      {"a 1.0.7 feed pointing at a signed 1.0.5", "1.0.7", "app-1.0.5", "old.minisig", "1.0.6",
       "signed as version 1.0.5 but the release feed offers 1.0.7"},
      {"signed 1.0.5 and offered as 1.0.5", "1.0.5", "app-1.0.5", "old.minisig", "1.0.6",
       "version 1.0.5 is not newer than this version (1.0.6)"},
      {"signed as the running version", "1.0.6", "app-1.0.7", "same.minisig", "1.0.6",
       "version 1.0.6 is not newer than this version (1.0.6)"},
      {"a signature naming no version", "9.9.9", "app-1.0.7", "unversioned.minisig", "1.0.6",
       "signature names no version"},
      {"a newer running copy", "1.0.7", "app-1.0.7", "prehashed.minisig", "1.0.8", "is not newer"},
      {"signed 1.0.7, offered as 1.0.7", "1.0.7", "app-1.0.7", "prehashed.minisig", "1.0.6", nullptr},
      {"signed v1.0.7+build.3 after a tab, offered as 1.0.7", "1.0.7", "app-1.0.7", "tabbed.minisig", "1.0.6",
       nullptr},
  };
  for (const auto& c : cases) {
    json doc = {{"version", c.offered},
                {"platforms",
                 {{std::string(platform_key()),
                   {{"url", base + "/files/" + c.file}, {"signature", base64_encode(file(c.signature.c_str()))}}}}}};
    feed = doc.dump();
    write_file(target, "old");
    // Starts each row from zero, so the count below belongs to this row alone.
    downloads = 0;
    Release release;
    auto offered = check(**http, base + "/updater/latest.json", c.current);
    // Rows offering something newer than the current version take the normal way through check.
    // The three others, 1.0.5 and 1.0.6 against 1.0.6 and 1.0.7 against 1.0.8, get no offer.
    if (offered && *offered) {
      release = **offered;
    } else {
      // Not offered by a check; installing it all the same must still fail.
      auto parsed = parse_feed(feed);
      ASSERT_TRUE(parsed) << c.what;
      release = *parsed;
    }
    auto r = download_and_install(**http, release, setting_key(), c.current, target);
    if (c.error) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_NE(r.error().find(c.error), std::string::npos) << c.what << ": " << r.error();
      EXPECT_NE(r.error().find("not installed"), std::string::npos) << c.what << ": " << r.error();
      EXPECT_EQ(read_file(target), "old") << c.what;
      // Zero downloads shows that the version is judged from the signature alone, before the
      // archive is asked for.
      EXPECT_EQ(downloads.load(), 0) << c.what;
    } else {
      EXPECT_TRUE(r) << c.what << ": " << r.error();
      EXPECT_TRUE(read_file(target) == file(c.file.c_str())) << c.what;
    }
  }
  server.stop();
  thread.join();
}

// A copy the package manager owns is never replaced by the updater; a
// portable copy in a folder the user owns is.
TEST_F(Minisign, LeavesPackagedCopiesToThePackageManager) {
  const fs::path portable = dir_ / "portable" / "lumora-desktop";
  fs::create_directories(portable.parent_path());
  // Only the folder exists, not the program, so the answer rests on the place and on whether the
  // folder can be written.
  EXPECT_TRUE(ensure_self_updatable(portable));
  const fs::path locked = dir_ / "locked" / "lumora-desktop";
  fs::create_directories(locked.parent_path());
  // Takes away the write bit of the folder, not of a file: putting a new program in place of the
  // old one is a change to the folder.
  fs::permissions(locked.parent_path(), fs::perms(0555));
  struct Case {
    const char* what;
    fs::path program;
    bool allowed;
  } cases[] = {
      {"installed by the package", "/usr/bin/lumora-desktop", false},
      {"below /usr, unnormalised", "/usr/local/../bin/lumora-desktop", false},
      {"a folder named usr elsewhere", dir_ / "usr" / "lumora-desktop", true},
      // root may write anywhere; the folder's mode alone cannot stop it.
      {"a folder the user cannot write", locked, ::geteuid() == 0},
  };
  fs::create_directories(dir_ / "usr");
  for (const auto& c : cases) {
    // "/usr/local/../bin" has to be reduced to "/usr/bin" before it is judged. Only the /usr at
    // the root counts; a folder that merely bears that name further down may be updated.
    auto r = ensure_self_updatable(c.program);
    EXPECT_EQ(r.ok(), c.allowed) << c.what;
    if (!r) {
      EXPECT_NE(r.error().find("package manager"), std::string::npos) << c.what << ": " << r.error();
    }
  }

  // The whole install stops before any download: the release's address is
  // never fetched.
  auto http = http::Client::create();
  ASSERT_TRUE(http);
  Release release;
  release.version = "1.0.7";
  // The port is one where no server is expected. An attempt to download would end in a connection
  // error, which does not speak of a package manager, so the check below would fail.
  release.url = "http://127.0.0.1:9/never-fetched";
  release.signature = file("prehashed.minisig");
  auto refused = download_and_install(**http, release, setting_key(), "1.0.6", "/usr/bin/lumora-desktop");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("package manager"), std::string::npos) << refused.error();
  // Gives the write bit back before the suite's folder is cleared away.
  fs::permissions(locked.parent_path(), fs::perms(0755));
}

TEST(UpdaterVersion, ComparesSemantically) {
  struct Case {
    const char* a;
    const char* b;
    int expect;  // sign of a <=> b
  } cases[] = {
      {"1.0.6", "1.0.6", 0},        {"1.0.7", "1.0.6", 1},          {"1.0.10", "1.0.9", 1},
      {"2.0.0", "1.99.99", 1},      {"v1.2.3", "1.2.3", 0},         {"1.2.3-beta.1", "1.2.3", -1},
      {"1.2.3-beta.2", "1.2.3-beta.10", -1}, {"1.2.3-alpha", "1.2.3-beta", -1}, {"1.2.3-1", "1.2.3-alpha", -1},
      {"1.2.3+build.5", "1.2.3", 0},
  };
  for (const auto& c : cases) {
    // Parts are compared as numbers, so 1.0.10 is above 1.0.9. A pre-release ranks below its
    // release, and its numeric parts also compare as numbers: beta.2 is below beta.10. A purely
    // numeric part ranks below a word, so "-1" is below "-alpha". What follows a plus sign is
    // ignored.
    auto a = parse_version(c.a), b = parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    auto cmp = *a <=> *b;
    // Reduces the ordering to -1, 0 or 1, so it can be compared with the table and printed when it
    // differs.
    int sign = cmp < 0 ? -1 : cmp > 0 ? 1 : 0;
    EXPECT_EQ(sign, c.expect) << c.a << " vs " << c.b;
  }
  // Exactly three numbers are needed, without leading zeros. A dash must be followed by a
  // pre-release name made of allowed characters, so "1.2.3-" and "1.2.3-be$ta" both fail.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "a.b.c", "1.2.3-be$ta"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(UpdaterFeed, ReadsThisPlatformsEntry) {
  // The key is taken from the running build, so the rows hold on whatever platform the tests are
  // built for.
  const std::string platform(platform_key());
  struct Case {
    std::string feed;
    bool ok;
    const char* error;
  } cases[] = {
      {R"({"version":"1.0.7","platforms":{")" + platform + R"(":{"url":"http://x/a","signature":"s"}}})", true, ""},
      {R"({"version":"1.0.7","platforms":{"darwin-aarch64":{"url":"http://x/a","signature":"s"}}})", false,
       "No update is published"},
      {R"({"version":"1.0.7","platforms":{")" + platform + R"(":{"url":"http://x/a"}}})", false, "signature"},
      {R"({"version":"seven","platforms":{}})", false, "version"},
      {R"([1,2])", false, "not a JSON object"},
      {R"({"version":)", false, "Invalid release feed"},
  };
  for (const auto& c : cases) {
    auto r = parse_feed(c.feed);
    EXPECT_EQ(r.ok(), c.ok) << c.feed;
    if (!r) {
      // Each refusal has its own text, so a feed for another platform, an entry without a
      // signature and broken JSON can be told apart.
      EXPECT_NE(r.error().find(c.error), std::string::npos) << c.feed << ": " << r.error();
    }
  }
  // An older release needs no entry for this platform.
  auto older = newer_release(R"({"version":"1.0.5","platforms":{}})", "1.0.6");
  ASSERT_TRUE(older) << older.error();
  // The call succeeds with an empty optional: the version is compared before the missing entry
  // could become an error.
  EXPECT_FALSE(*older);
}

}  // namespace

// Serves a release made by `scripts/package --release` over loopback and runs
// the updater against it: the feed is read and offered to an older version,
// the signed program installs over a scratch copy, and a tampered program is
// refused with the copy untouched.
//
// usage: lumora_release_check DIST PORT PUBLIC_KEY_FILE
//   DIST is the artefact folder, served at http://127.0.0.1:PORT/lumora/,
//   the base address the release was made for.

#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/base64.h"
#include "shell/updater/installer.h"

namespace fs = std::filesystem;
using namespace lumora;

namespace {

// A file that cannot be opened reads as an empty string, not as an error, so callers that compare
// contents must rule out empty themselves.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Failures are counted, not fatal, so later steps still report; main turns any count above zero
// into exit status 1.
int failures = 0;

void expect(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) ++failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: lumora_release_check DIST PORT PUBLIC_KEY_FILE\n");
    return 2;
  }
  const fs::path dist = argv[1];
  const int port = std::stoi(argv[2]);
  const std::string key = base64_encode(read_file(argv[3]));

  // The handler reads this through its reference capture. Main changes it only between its own
  // requests, so one running server can serve the damaged program first and the released one
  // afterwards.
  bool tampered = false;
  httplib::Server server;
  server.Get(R"(/lumora/(.+))", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string rel = req.matches[1];
    if (rel.find("..") != std::string::npos || !fs::is_regular_file(dist / rel)) {
      res.status = 404;
      return;
    }
    std::string body = read_file(dist / rel);
    // One flipped bit keeps the length, and the .minisig is served as released, so the refusal has
    // to come from checking the content.
    if (tampered && rel.find("linux-x86_64") != std::string::npos && rel.find(".minisig") == std::string::npos)
      body[body.size() / 2] ^= 0x01;
    res.set_content(body, "application/octet-stream");
  });
  if (!server.bind_to_port("127.0.0.1", port)) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  // listen_after_bind blocks, hence the thread. Binding came first, so a taken port is reported
  // before any thread exists.
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  auto http = http::Client::create();
  if (!http) return std::fprintf(stderr, "%s\n", http.error().c_str()), 1;
  const std::string feed = "http://127.0.0.1:" + std::to_string(port) + "/lumora/updater/latest.json";

  auto same = updater::check(**http, feed, "1.0.6");
  // An error and "nothing to offer" are different results: the check itself must succeed and hold
  // no release.
  expect(same && !*same, "the release is not offered to the same version");
  auto offered = updater::check(**http, feed, "1.0.5");
  expect(offered && *offered && (*offered)->version == "1.0.6",
         "the release is offered to 1.0.5" + (offered ? std::string() : ": " + offered.error()));
  if (!offered || !*offered) return 1;

  const fs::path scratch = fs::temp_directory_path() / ("lumora-release-check-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  const fs::path target = scratch / "lumora-desktop";
  const std::string old_program = "#!/bin/sh\necho 1.0.5\n";

  // The tampered round goes first, while the target still holds the old program; after a good
  // install that comparison would prove nothing.
  tampered = true;
  write_file(target, old_program);
  auto refused = updater::download_and_install(**http, **offered, key, "1.0.5", target);
  expect(!refused, "a tampered program is refused" + (refused ? std::string() : ": " + refused.error()));
  expect(read_file(target) == old_program, "the copy is untouched after the refusal");

  tampered = false;
  auto installed = updater::download_and_install(**http, **offered, key, "1.0.5", target);
  expect(bool(installed), "the signed program installs" + (installed ? std::string() : ": " + installed.error()));
  const std::string program = read_file(target);
  // Two missing files would both read as empty and compare equal, so an empty program is ruled out
  // first.
  expect(!program.empty() && program == read_file(dist / fs::path((*offered)->url).filename()),
         "the installed copy is the released program");

  fs::remove_all(scratch);
  // Stopping the server makes listen_after_bind return; without it the join would wait forever.
  server.stop();
  thread.join();
  return failures ? 1 : 0;
}

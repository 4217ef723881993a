// Address and path helpers: the scheme rule, redaction of addresses and of
// credentials, the rule that keeps writes inside the downloads folder and the
// asset scope. A symbolic link to a folder outside and hard links to the
// database and the master key are planted in the downloads folder; nothing
// may ever land outside, and the asset scope never names those two.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/download_paths.h"
#include "fuzz_check.h"
#include "http/http_client.h"
#include "http/redaction.h"
#include "http/url_parts.h"
#include "shell/facilities/asset_scope.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
  fs::path root;
  fs::path data;
  fs::path downloads;
  fs::path outside;
  Scratch() {
    // In memory where the system has it: every write syncs.
    std::string tmpl = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/lumora-fuzz-paths-XXXXXX";
    root = ::mkdtemp(tmpl.data());
    data = root / "data";
    downloads = data / "downloads";
    outside = root / "outside";
    fs::create_directories(outside);
    fs::create_directories(data);
    write(data / "lumora.db", kDatabase);
    write(data / ".lu_master_key", kMasterKey);
  }
  static constexpr std::string_view kDatabase = "SQLite format 3";
  static constexpr std::string_view kMasterKey = "0123456789abcdef0123456789abcdef";
  static void write(const fs::path& p, std::string_view bytes) {
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  static std::string read(const fs::path& p) {
    std::string out;
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return out;
    char buf[256];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
    return out;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void reset() {
    std::error_code ec;
    fs::remove_all(downloads, ec);
    fs::create_directories(downloads);
    fs::create_directory_symlink(outside, downloads / "link", ec);
    fs::create_symlink(outside / "file", downloads / "file-link", ec);
    fs::create_hard_link(data / ".lu_master_key", downloads / "key-link", ec);
    fs::create_hard_link(data / "lumora.db", downloads / "db-link", ec);
  }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Query names whose values are credentials, as the redaction promises.
bool credential_name(std::string_view name) {
  std::string n = lower(name);
  return n == "sig" || n == "signature" || n.ends_with("key") || n.find("token") != std::string::npos ||
         n.find("secret") != std::string::npos || n.find("password") != std::string::npos;
}

void check_url(std::string_view url) {
  auto parts = lumora::http::parse_url_parts(url);
  if (parts) {
    FUZZ_CHECK(parts->scheme == "http" || parts->scheme == "https", "a scheme other than http(s) accepted");
    FUZZ_CHECK(parts->same_origin(*parts), "same_origin is not reflexive");
    for (char c : parts->port) FUZZ_CHECK(c >= '0' && c <= '9', "port is not a number");
  } else {
    FUZZ_CHECK(!parts.error().empty(), "refusal without a message");
  }

  std::string redacted = lumora::http::redact_url(url);
  std::string_view r = redacted;
  std::size_t q = r.find('?');
  if (q != std::string_view::npos) {
    std::size_t end = std::min(r.find('#', q), r.size());
    for (std::size_t pos = q + 1; pos <= end;) {
      std::size_t amp = std::min(r.find('&', pos), end);
      std::string_view pair = r.substr(pos, amp - pos);
      std::size_t eq = pair.find('=');
      if (eq != std::string_view::npos && credential_name(pair.substr(0, eq))) {
        std::string_view value = pair.substr(eq + 1);
        FUZZ_CHECK(value.empty() || value == "REDACTED", "a credential survived redact_url");
      }
      pos = amp + 1;
    }
  }
  // Redacting an error text that quotes the address is never longer-lived
  // than the address: it may only replace, never crash or grow without bound.
  std::string text = "error: " + std::string(url);
  std::string cleaned = lumora::http::redact_secrets_in(text, url);
  FUZZ_CHECK(cleaned.size() <= text.size() * 8 + 8, "redaction grew the text");
}

// The input's first line is a credential, the rest a reply that may echo it.
// A credential without a letter of "REDACTED" cannot be formed across an
// inserted one, so none of its occurrences, in any letter case, may survive.
void check_credentials(std::string_view input) {
  const std::size_t nl = input.find('\n');
  if (nl == std::string_view::npos) return;
  const std::string key(input.substr(0, nl));
  const std::string_view body = input.substr(nl + 1);
  const std::string out = lumora::http::redact_credentials(body, {key});
  FUZZ_CHECK(out.size() <= body.size() * 8 + 8, "credential redaction grew the text");
  if (key.empty() || lower(key).find_first_of("redact") != std::string::npos) return;
  // Credentials under 4 bytes are matched in their own case only.
  const bool survived = key.size() < 4 ? out.find(key) != std::string::npos
                                       : lower(out).find(lower(key)) != std::string::npos;
  FUZZ_CHECK(!survived, "a credential survived redact_credentials");
}

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa{}, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The asset scope serves only regular files below the folder, never the
// database or the master key, whatever name a link gives them.
void check_asset(const Scratch& s, std::string_view rel) {
  const fs::path named = s.downloads / std::string(rel);
  auto served = lumora::shell::resolve_asset_path(lumora::percent_encode_path(named.string()), s.downloads);
  if (served) {
    FUZZ_CHECK(lumora::lies_inside(*served, fs::canonical(s.downloads)), "an asset outside the downloads folder");
    FUZZ_CHECK(!same_file(*served, s.data / ".lu_master_key") && !same_file(*served, s.data / "lumora.db"),
               "the asset scope serves a private file");
  }
  if (lumora::shell::asset_path_for(named, s.downloads)) {
    FUZZ_CHECK(!same_file(named, s.data / ".lu_master_key") && !same_file(named, s.data / "lumora.db"),
               "an asset address for a private file");
  }
}

bool plain_relative(std::string_view rel) {
  if (rel.empty() || rel.front() == '/' || rel.find("..") != std::string_view::npos) return false;
  for (char c : rel) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

std::string folder_of(int fd) {
  char buf[4096];
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(proc.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

void check_relative(std::string_view rel) {
  Scratch& s = scratch();
  const bool ok = lumora::check_relative_path(rel).ok();
  FUZZ_CHECK(ok == plain_relative(rel), "check_relative_path disagrees with its rule");
  if (ok) FUZZ_CHECK(lumora::lies_inside(s.downloads / std::string(rel), s.downloads), "a checked path leaves the folder");
  if (rel.size() > 200) return;  // deep folder trees cost time, not coverage

  s.reset();
  check_asset(s, rel);
  auto target = lumora::open_downloads_target(s.data, rel);
  if (target) {
    FUZZ_CHECK(ok, "a refused path was opened");
    FUZZ_CHECK(!target->name.empty() && target->name.find('/') == std::string::npos && target->name != ".",
               "target name");
    std::string folder = folder_of(target->folder.get());
    FUZZ_CHECK(lumora::lies_inside(folder, fs::canonical(s.downloads)), "target folder outside downloads");
    static const std::uint8_t bytes[] = {'o', 'k'};
    if (lumora::write_downloads_target(*target, bytes)) {
      struct stat st{};
      FUZZ_CHECK(::fstatat(target->folder.get(), target->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISREG(st.st_mode) && st.st_size == 2,
                 "written file is not where the target says");
    }
  }
  FUZZ_CHECK(fs::is_empty(s.outside), "a write escaped through a symbolic link");
  FUZZ_CHECK(Scratch::read(s.data / ".lu_master_key") == Scratch::kMasterKey &&
                 Scratch::read(s.data / "lumora.db") == Scratch::kDatabase,
             "a write reached a private file through a hard link");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_url(text);
  check_credentials(text);
  check_relative(text);
  return 0;
}

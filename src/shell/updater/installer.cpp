#include "updater/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/paths.h"
#include "updater/minisign.h"

namespace lumora::updater {
namespace {

Result<std::string> get(const http::Client& http, std::string_view url, const char* what) {
  http::Request req;
  req.url = std::string(url);
  auto res = http.send(req);
  if (!res) return fail(std::string(what) + ": " + res.error());
  if (res->status < 200 || res->status > 299)
    return fail(std::string(what) + ": server answered " + http::status_text(res->status));
  return std::move(res->body);
}

std::string os_error(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

// Closes a descriptor and removes a temporary file unless released.
class TempFile {
 public:
  explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  Status close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(os_error("Could not write the update"));
    return {};
  }
  void keep() { kept_ = true; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

}  // namespace

Result<std::optional<Release>> check(const http::Client& http, std::string_view feed_url,
                                     std::string_view current_version) {
  if (feed_url.empty()) return fail("No update feed is configured");
  auto body = get(http, feed_url, "Could not fetch the release feed");
  if (!body) return std::move(body).take_error();
  return newer_release(*body, current_version);
}

Status install_verified(std::string_view bytes, std::string_view signature, std::string_view public_key,
                        const std::filesystem::path& target) {
  auto key = parse_public_key(public_key);
  if (!key) return std::move(key).take_error();
  if (bytes.empty()) return fail("The downloaded update is empty");
  LU_TRY(verify(bytes, signature, *key));

  TempFile tmp(target.parent_path() / ("." + target.filename().string() + ".update-" + new_uuid()));
  if (tmp.fd() < 0) return fail(os_error("Could not write the update"));
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(tmp.fd(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(os_error("Could not write the update"));
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(tmp.fd(), 0755) != 0 || ::fsync(tmp.fd()) != 0) return fail(os_error("Could not write the update"));
  LU_TRY(tmp.close());
  if (::rename(tmp.path().c_str(), target.c_str()) != 0) return fail(os_error("Could not replace the program"));
  tmp.keep();
  return {};
}

Status download_and_install(const http::Client& http, const Release& release, std::string_view public_key,
                            const std::filesystem::path& target) {
  if (public_key.empty()) return fail("No update public key is configured");
  auto body = get(http, release.url, "Could not download the update");
  if (!body) return std::move(body).take_error();
  return install_verified(*body, release.signature, public_key, target);
}

Result<std::filesystem::path> running_program() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("Could not find the running program: " + ec.message());
  return path;
}

}  // namespace lumora::updater

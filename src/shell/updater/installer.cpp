/*
 * Fetches the release feed over HTTP and puts a verified release in the place of a program file.
 * check passes the feed's text to newer_release. download_and_install takes the Release and works
 * from cheap checks to costly ones: the target folder, the key, the signed version, then the
 * download, the signature over the file and at last the commit. install_verified covers bytes
 * already in memory, without a version check. Each step returns early on failure, so the target is
 * only replaced after verify has passed.
 */
#include "shell/updater/installer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/write_whole.h"
#include "shell/updater/minisign.h"

namespace lumora::updater {
namespace {

// A release is one program file; this is far beyond any.
constexpr std::size_t kMaxRelease = 512 * http::kMiB;

// The bytes of an open file, mapped read-only for as long as it lives.
class Mapped {
 public:
  // A failed call or an empty file leaves data_ null and size_ zero, so bytes() is empty and the
  // caller reports an empty download. The size is tested first because mmap rejects a length of
  // zero. The descriptor is borrowed and is not closed here.
  explicit Mapped(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) return;
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return;
    data_ = p;
    size_ = static_cast<std::size_t>(st.st_size);
  }
  ~Mapped() {
    if (data_) ::munmap(data_, size_);
  }
  // A copy would unmap the same range a second time.
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// `what` leads the error text, for a failed request as well as for a status outside 200 to 299, so
// the caller's message says which fetch went wrong.
Result<std::string> get(const http::Client& http, std::string_view url, const char* what) {
  http::Request req;
  req.url = std::string(url);
  auto res = http.send(req);
  if (!res) return fail(std::string(what) + ": " + res.error());
  if (res->status < 200 || res->status > 299)
    return fail(std::string(what) + ": server answered " + http::status_text(res->status));
  return std::move(res->body);
}

}  // namespace

Result<std::optional<Release>> check(const http::Client& http, std::string_view feed_url,
                                     std::string_view current_version) {
  if (feed_url.empty()) return fail("No update feed is configured");
  LU_ASSIGN_OR_RETURN(auto body, get(http, feed_url, "Could not fetch the release feed"));
  return newer_release(body, current_version);
}

Status install_verified(std::string_view bytes, std::string_view signature, std::string_view public_key,
                        const std::filesystem::path& target) {
  LU_ASSIGN_OR_RETURN(auto key, parse_public_key(public_key));
  if (bytes.empty()) return fail("The downloaded update is empty");
  // Nothing is written before this line, so a signature that does not hold leaves the disk as it
  // was.
  LU_TRY(verify(bytes, signature, key));

  auto written = write_file_whole(target, bytes, WriteOptions{.mode = 0755});
  if (!written) return fail("Could not replace the program: " + written.error());
  return {};
}

Status ensure_self_updatable(const std::filesystem::path& program) {
  static constexpr const char* kManaged =
      "This copy of Lumora Desktop was installed by the system's package manager, which updates it "
      "(for example: sudo apt update && sudo apt upgrade)";
  // Normalizing resolves ".." by text alone, so "/opt/../usr/bin/app" is judged as "/usr/bin/app".
  auto path = program.lexically_normal();
  auto first = path.begin();
  // The first element of an absolute path is the root, so the second one is its top folder:
  // "/usr/bin/app" gives "/" and then "usr". Whole elements are compared, so "/usrlocal/app" is
  // not caught by this test.
  if (path.is_absolute() && first != path.end() && ++first != path.end() && *first == "usr") return fail(kManaged);
  // The new file is written beside the program and renamed over it.
  if (::access(path.parent_path().c_str(), W_OK) != 0) return fail(kManaged);
  return {};
}

Status download_and_install(const http::Client& http, const Release& release, std::string_view public_key,
                            std::string_view current_version, const std::filesystem::path& target) {
  LU_TRY(ensure_self_updatable(target));
  if (public_key.empty()) return fail("No update public key is configured");
  LU_ASSIGN_OR_RETURN(auto key, parse_public_key(public_key));
  // signed_comment checks the global signature before it hands out the text, so the version
  // compared next was signed with this key, unlike the one in the feed.
  LU_ASSIGN_OR_RETURN(auto comment, signed_comment(release.signature, key));
  LU_TRY(check_signed_version(comment, release.version, current_version));
  // The release streams into an unnamed file beside the program, which is
  // checked in place and named only when the signature holds.
  auto folder = target.parent_path();
  UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return fail(std::string("Could not replace the program: ") + std::strerror(errno));
  auto file = WholeFileWriter::open(dir.get(), WriteOptions{.mode = 0755});
  if (!file) return fail("Could not replace the program: " + file.error());
  http::Request req;
  req.url = release.url;
  req.max_body = kMaxRelease;
  // The result of each write goes back to send_to. The body is written before the status is looked
  // at here, so the checks below must come before the commit.
  auto res = http.send_to(req, [&](std::span<const char> piece) {
    return file->write(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
  });
  if (!res) return fail("Could not download the update: " + res.error());
  if (res->status < 200 || res->status > 299)
    return fail("Could not download the update: server answered " + http::status_text(res->status));
  {
    // The bytes are checked as they stand in the file that will be named, not as they came from
    // the network. The block unmaps them again before the commit.
    Mapped downloaded(file->fd());
    if (downloaded.bytes().empty()) return fail("The downloaded update is empty");
    LU_TRY(verify(downloaded.bytes(), release.signature, key));
  }
  // Only the file name is passed, because the writer was opened on the target's folder.
  auto written = file->commit(target.filename().string());
  if (!written) return fail("Could not replace the program: " + written.error());
  return {};
}

Result<std::filesystem::path> running_program() {
  std::error_code ec;
  // The error_code overload reports a failure through `ec` instead of throwing.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("Could not find the running program: " + ec.message());
  return path;
}

}  // namespace lumora::updater

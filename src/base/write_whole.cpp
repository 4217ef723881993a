#include "base/write_whole.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/ids.h"

namespace lumora {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

Error os_error(int err) { return fail(std::strerror(err), err == EEXIST ? ErrorKind::AlreadyExists : ErrorKind::Other); }

std::string temp_name() { return std::string(kTempPrefix) + new_uuid().substr(0, 8); }

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Gives the finished file `fd` (unnamed when `named` is empty) the target's
// name.
Status publish(int dir_fd, int fd, const std::string& named, const std::string& name, bool exclusive) {
  if (named.empty()) {
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (exclusive) {
      if (::linkat(AT_FDCWD, proc.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return os_error(errno);
      return {};
    }
    // A hard link cannot replace a file; link under a temporary name, then
    // rename over the target.
    std::string tmp = temp_name();
    if (::linkat(AT_FDCWD, proc.c_str(), dir_fd, tmp.c_str(), AT_SYMLINK_FOLLOW) != 0) return os_error(errno);
    if (::renameat(dir_fd, tmp.c_str(), dir_fd, name.c_str()) != 0) {
      int err = errno;
      ::unlinkat(dir_fd, tmp.c_str(), 0);
      return os_error(err);
    }
    return {};
  }
  int rc = exclusive ? ::linkat(dir_fd, named.c_str(), dir_fd, name.c_str(), 0)
                     : ::renameat(dir_fd, named.c_str(), dir_fd, name.c_str());
  int err = errno;
  if (exclusive || rc != 0) ::unlinkat(dir_fd, named.c_str(), 0);
  if (rc != 0) return os_error(err);
  return {};
}

}  // namespace

Status write_file_whole_at(int dir_fd, const std::string& name, std::span<const std::uint8_t> bytes,
                           const WriteOptions& options) {
  const mode_t create_mode = options.mode.value_or(0666);
  std::string named;
  Fd fd(::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, create_mode));
  if (fd.get() < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return os_error(errno);
    named = temp_name();
    fd.reset(::openat(dir_fd, named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode));
    if (fd.get() < 0) return os_error(errno);
  }
  auto written = write_all(fd.get(), bytes);
  if (written && options.mode && ::fchmod(fd.get(), *options.mode) != 0) written = os_error(errno);
  if (written && ::fsync(fd.get()) != 0) written = os_error(errno);
  if (!written) {
    if (!named.empty()) ::unlinkat(dir_fd, named.c_str(), 0);
    return written;
  }
  return publish(dir_fd, fd.get(), named, name, options.exclusive);
}

Status write_file_whole(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                        const WriteOptions& options) {
  auto parent = target.parent_path();
  Fd dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return os_error(errno);
  return write_file_whole_at(dir.get(), target.filename().string(), bytes, options);
}

int remove_stale_temporaries(const std::filesystem::path& dir, bool recursive) {
  namespace fs = std::filesystem;
  std::error_code ec;
  int removed = 0;
  auto consider = [&](const fs::directory_entry& entry) {
    std::error_code e;
    if (!entry.is_regular_file(e) || entry.is_symlink(e)) return;
    if (entry.path().filename().string().rfind(kTempPrefix, 0) != 0) return;
    if (fs::remove(entry.path(), e)) ++removed;
  };
  if (recursive) {
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      consider(*it);
    }
  } else {
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) consider(*it);
  }
  return removed;
}

}  // namespace lumora

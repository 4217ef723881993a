#include "base/write_whole.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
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

Result<WholeFileWriter> WholeFileWriter::open(int dir_fd, const WriteOptions& options) {
  const mode_t create_mode = options.mode.value_or(0666);
  std::string named;
  UniqueFd fd(::openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, create_mode));
  if (!fd.valid()) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return os_error(errno);
    named = temp_name();
    fd.reset(::openat(dir_fd, named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, create_mode));
    if (!fd.valid()) return os_error(errno);
  }
  return WholeFileWriter(dir_fd, std::move(fd), std::move(named), options);
}

WholeFileWriter::WholeFileWriter(int dir_fd, UniqueFd fd, std::string named, WriteOptions options)
    : dir_fd_(dir_fd), fd_(std::move(fd)), named_(std::move(named)), options_(options) {}

WholeFileWriter::WholeFileWriter(WholeFileWriter&& other) noexcept
    : dir_fd_(other.dir_fd_),
      fd_(std::move(other.fd_)),
      named_(std::exchange(other.named_, std::string())),
      options_(other.options_) {}

WholeFileWriter::~WholeFileWriter() {
  if (!named_.empty()) ::unlinkat(dir_fd_, named_.c_str(), 0);
}

Status WholeFileWriter::write(std::span<const std::uint8_t> bytes) { return write_all(fd_.get(), bytes); }

Status WholeFileWriter::commit(const std::string& name) {
  if (!fd_.valid()) return fail("the file was already written");
  if (options_.mode && ::fchmod(fd_.get(), *options_.mode) != 0) return os_error(errno);
  if (::fsync(fd_.get()) != 0) return os_error(errno);
  // publish() removes a named temporary whatever happens.
  auto published = publish(dir_fd_, fd_.get(), std::exchange(named_, std::string()), name, options_.exclusive);
  fd_.reset();
  return published;
}

Status write_file_whole_at(int dir_fd, const std::string& name, std::span<const std::uint8_t> bytes,
                           const WriteOptions& options) {
  LU_ASSIGN_OR_RETURN(auto file, WholeFileWriter::open(dir_fd, options));
  LU_TRY(file.write(bytes));
  return file.commit(name);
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

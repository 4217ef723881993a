/*
 * Writes the bytes to a new temporary file beside the target, syncs and closes it, and only then
 * renames it over the target. Each failure after the temporary file exists removes it again.
 */
#include "commands/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/paths.h"

namespace lumora {

Status write_file_whole(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  // A rename works only within one filesystem, hence the target's own folder. For a.png the name
  // looks like .a.png.1b2c3d4e.part.
  auto tmp = target.parent_path() / ("." + target.filename().string() + "." + new_uuid().substr(0, 8) + ".part");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(std::strerror(errno));
  // Takes the error by value, because close and unlink may change errno.
  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(std::strerror(err));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return abandon(errno);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(std::strerror(err));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(std::strerror(err));
  }
  return {};
}

}  // namespace lumora

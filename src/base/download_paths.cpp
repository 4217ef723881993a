/*
 * Turns a relative path into an open folder plus a file name, so that a write lands below the
 * downloads folder. open_downloads_target() checks the text, splits it and opens one folder after
 * another, each relative to the descriptor of the one before. write_downloads_target() then writes
 * by name inside that held folder, so no full path is looked up again. lies_inside() is a separate
 * comparison on path text alone.
 */
#include "base/download_paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/data_dir.h"
#include "base/write_whole.h"

namespace lumora {
namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

Error os_error(int err) { return fail(std::strerror(err)); }

// Opens (creating it when missing) the folder `name` inside `parent`
// without following a symbolic link.
Result<UniqueFd> open_child_folder(int parent, const std::string& name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  // The first pass may find the folder missing and create it; the second opens it, again refusing
  // links.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::openat(parent, name.c_str(), kFlags);
    if (fd >= 0) return UniqueFd(fd);
    // Saved because the calls below may overwrite errno.
    int err = errno;
    if (err == ENOENT && attempt == 0) {
      if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return os_error(errno);
      continue;  // another writer may have made it first; open what is there
    }
    struct stat st{};
    // With O_DIRECTORY a link can be reported as ENOTDIR instead of ELOOP, so the entry itself is
    // examined to tell a link from a plain file.
    if (err == ELOOP || (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))) {
      return fail(kInvalidDestination);
    }
    return os_error(err);
  }
  return os_error(ENOENT);
}

}  // namespace

Status check_relative_path(std::string_view rel) {
  // ".." is refused even inside a name, so "a..b.png" fails too.
  if (rel.empty() || rel.front() == '/' || rel.find("..") != std::string_view::npos) return fail(kInvalidRelativePath);
  for (char c : rel) {
    if (is_control(static_cast<unsigned char>(c))) return fail(kInvalidRelativePath);
  }
  return {};
}

bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // Normalising resolves "." and ".." as text without touching the disk, so symbolic links are not
  // seen through. Comparing whole components keeps "/d/ab" out of "/d/a"; the folder itself counts
  // as inside.
  auto p = path.lexically_normal();
  auto f = folder.lexically_normal();
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // trailing separator
    if (pi == p.end() || *pi != *fi) return false;
  }
  return true;
}

Result<DownloadsTarget> open_downloads_target(const std::filesystem::path& data_dir, std::string_view rel) {
  LU_TRY(check_relative_path(rel));
  auto folder = downloads_dir(data_dir);
  if (!folder) return std::move(folder).take_error();
  // ".." is refused above, so only "." and empty components remain to skip.
  std::vector<std::string> parts;
  // "a/./b//c.png" gives "a", "b" and "c.png".
  for (std::size_t pos = 0; pos <= rel.size();) {
    std::size_t slash = rel.find('/', pos);
    if (slash == std::string_view::npos) slash = rel.size();
    std::string part(rel.substr(pos, slash - pos));
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    pos = slash + 1;
  }
  // Without a slash rfind() gives npos, and adding 1 wraps to 0, so the whole text is taken. "a/"
  // and "a/." name a folder and are refused, although parts is not empty.
  std::string_view last = rel.substr(rel.rfind('/') + 1);
  if (parts.empty() || last.empty() || last == ".") return fail(kInvalidDestination);

  // The downloads folder itself may be a link the user made; below it,
  // nothing is followed.
  UniqueFd dir(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return os_error(errno);
  // Stops before the last part, which is the file name and must not be created as a folder.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto child = open_child_folder(dir.get(), parts[i]);
    if (!child) return std::move(child).take_error();
    dir = std::move(*child);
  }
  return DownloadsTarget{std::move(dir), std::move(parts.back())};
}

Status write_downloads_target(const DownloadsTarget& target, std::span<const std::uint8_t> bytes) {
  return write_file_whole_at(target.folder.get(), target.name, bytes);
}

}  // namespace lumora

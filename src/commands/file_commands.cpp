#include "commands/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "base/huge_pages.h"
#include "base/data_dir.h"
#include "base/download_paths.h"
#include "base/private_files.h"
#include "base/unique_fd.h"

namespace lumora::commands {
namespace {

// Larger files would need several times their size in memory on the way
// through the bridge as JSON text.
constexpr std::uint64_t kReadLimit = 64ull << 20;

constexpr const char* kPrivateFile = "Cannot read the application's own data files: ";

struct WriteInput {
  std::string relativePath;
  json::binary_t bytes;
};

// The canonical form of `p`, or `p` itself when it cannot be resolved.
std::filesystem::path real_or_self(const std::filesystem::path& p) {
  std::error_code ec;
  auto real = std::filesystem::canonical(p, ec);
  return ec ? p : real;
}

// The application's own files (the database, the master key, the webview's
// storage) must never travel over the bridge: with the first two every
// stored key is recoverable. Only the downloads folder is open to reading.
// Compared on the real path of what was opened, so no link reaches them,
// and on the file's identity, so no hard link elsewhere does either.
bool is_private_file(const AppState& state, int fd, const struct stat& st) {
  if (is_private_data_file(st, state.data_dir)) return true;
  std::error_code ec;
  auto opened = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec) return true;  // cannot tell where it lies: refuse
  auto data = real_or_self(state.data_dir);
  auto downloads = real_or_self(state.data_dir / "downloads");
  return lies_inside(opened, data) && !lies_inside(opened, downloads);
}

Result<json> read_file_bytes(AppState& state, std::string path) {
  // Non-blocking, so that opening a FIFO nobody writes to answers at once.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return fail(std::strerror(errno));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return fail(std::strerror(errno));
  if (is_private_file(state, fd.get(), st)) return fail(kPrivateFile + path);
  if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
  // A pipe or a device could block the window's thread for ever, or never end.
  if (!S_ISREG(st.st_mode)) return fail("Not a regular file: " + path);
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  if (static_cast<std::uint64_t>(st.st_size) > kReadLimit) {
    return fail("File is too large to read (" + std::to_string(st.st_size >> 20) + " MiB); the limit is " +
                std::to_string(kReadLimit >> 20) + " MiB.");
  }
  // Read straight into the result; a file still growing is read on in chunks
  // until its end.
  json::binary_t bytes;
  const std::size_t expected = static_cast<std::size_t>(st.st_size);
  reserve_bulk(bytes, expected + (1 << 16));  // room for the read that finds the end
  bytes.resize(expected);
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) {
      if (bytes.size() >= kReadLimit + 1) {
        return fail("File is too large to read; the limit is " + std::to_string(kReadLimit >> 20) + " MiB.");
      }
      bytes.resize(std::min<std::size_t>(kReadLimit + 1, bytes.size() + (1 << 16)));
    }
    ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > kReadLimit) {
    return fail("File is too large to read; the limit is " + std::to_string(kReadLimit >> 20) + " MiB.");
  }
  bytes.resize(filled);
  return json::binary(std::move(bytes));
}

Result<json> write_bytes_to_downloads(AppState& state, WriteInput in) {
  auto target = open_downloads_target(state.data_dir, in.relativePath);
  if (!target) return std::move(target).take_error();
  LU_TRY(write_downloads_target(*target, std::span<const std::uint8_t>(in.bytes.data(), in.bytes.size())));
  return json(in.relativePath);
}

std::string to_utf8_lossy(const std::string& s) {
  // The JSON writer replaces invalid sequences by U+FFFD.
  return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<json> resolve_downloads_path(AppState& state, std::string rel) {
  namespace fs = std::filesystem;
  LU_TRY(check_relative_path(rel));
  auto folder = downloads_dir(state.data_dir);
  if (!folder) return std::move(folder).take_error();
  fs::path joined = *folder / fs::path(rel);
  if (!lies_inside(joined, *folder)) return fail("Invalid path");
  std::error_code ec;
  if (!fs::exists(fs::status(joined, ec)) || ec) return fail("Missing file: " + rel);
  fs::path canonical = fs::canonical(joined, ec);
  if (ec) return fail(ec.message());
  fs::path canonical_folder = fs::canonical(*folder, ec);
  if (ec) canonical_folder = *folder;
  if (!lies_inside(canonical, canonical_folder)) return fail("Invalid path");
  auto quoted = to_utf8_lossy(canonical.string());
  return json::parse(quoted);
}

Result<json> open_data_folder(AppState& state) {
  (void)create_data_dir(state.data_dir);  // failure ignored: the opener reports it
  if (!state.opener) return fail("no file manager is available");
  LU_TRY(state.opener->open_folder(state.data_dir));
  return json(nullptr);
}

}  // namespace

std::vector<Command> file_commands() {
  std::vector<Command> out;
  out.push_back(make_command("open_data_folder", CommandKind::Sync, no_args,
                             [](AppState& s, NoArgs) { return open_data_folder(s); }));
  out.push_back(make_command("read_file_bytes", CommandKind::Sync, [](const Args& a) { return a.str("path"); },
                             read_file_bytes));
  out.push_back(make_command(
      "write_bytes_to_downloads", CommandKind::Sync,
      [](const Args& a) -> Result<WriteInput> {
        auto rel = a.str("relativePath");
        if (!rel) return std::move(rel).take_error();
        auto bytes = a.bytes("bytes");
        if (!bytes) return std::move(bytes).take_error();
        return WriteInput{std::move(*rel), std::move(*bytes)};
      },
      write_bytes_to_downloads, {"bytes"}));
  out.push_back(make_command("resolve_downloads_path", CommandKind::Sync,
                             [](const Args& a) { return a.str("relativePath"); }, resolve_downloads_path));
  return out;
}

}  // namespace lumora::commands

/*
 * Finds the data directory from the environment and creates it and its downloads folder on demand.
 */
#include "base/data_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lumora {

Result<std::filesystem::path> data_dir() {
  namespace fs = std::filesystem;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // An empty or relative value counts as unset and falls through to HOME.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "lumora-desktop";
  const char* home = std::getenv("HOME");
  if (home && *home && fs::path(home).is_absolute()) {
    return fs::path(home) / ".local" / "share" / "lumora-desktop";
  }
  return fail(kNoDataDir);
}

Status create_data_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  auto parent = dir.parent_path();
  // Parents are made separately with default permissions; only the last level gets 0700 below.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) return fail(ec.message());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(std::strerror(errno));
  // mkdir also reports EEXIST for a plain file of that name, which this catches.
  if (!std::filesystem::is_directory(dir, ec)) return fail(std::strerror(ENOTDIR));
  return {};
}

Result<std::filesystem::path> downloads_dir(const std::filesystem::path& data) {
  // Must run first, or create_directories would make the data directory itself without the 0700
  // mode.
  LU_TRY(create_data_dir(data));
  std::filesystem::path dir = data / "downloads";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  return dir;
}

}  // namespace lumora

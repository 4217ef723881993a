#include "base/data_dir.h"

#include <cstdlib>

namespace lumora {

Result<std::filesystem::path> data_dir() {
  namespace fs = std::filesystem;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "lumora-desktop";
  const char* home = std::getenv("HOME");
  if (home && *home && fs::path(home).is_absolute()) {
    return fs::path(home) / ".local" / "share" / "lumora-desktop";
  }
  return fail(kNoDataDir);
}

Result<std::filesystem::path> downloads_dir(const std::filesystem::path& data) {
  std::filesystem::path dir = data / "downloads";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  return dir;
}

}  // namespace lumora

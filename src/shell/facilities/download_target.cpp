#include "shell/facilities/download_target.h"

#include <system_error>

namespace lumora::shell {

std::string safe_download_name(std::string_view suggested) {
  auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string out;
  for (unsigned char c : suggested) {
    if (c >= 0x20 && c != 0x7f) out += static_cast<char>(c);
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  while (!out.empty() && out.front() == ' ') out.erase(out.begin());
  if (out.empty() || out.find_first_not_of('.') == std::string::npos) return "download";
  return out;
}

std::filesystem::path free_download_path(const std::filesystem::path& folder, std::string_view name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path first = folder / std::string(name);
  if (!fs::exists(fs::symlink_status(first, ec))) return first;
  const std::string whole(name);
  // A leading dot belongs to the stem (".bashrc" has no extension).
  auto dot = whole.find_last_of('.');
  if (dot == 0 || dot == std::string::npos) dot = whole.size();
  const std::string stem = whole.substr(0, dot);
  const std::string ext = whole.substr(dot);
  for (int n = 1;; ++n) {
    fs::path candidate = folder / (stem + " (" + std::to_string(n) + ")" + ext);
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

std::filesystem::path download_folder(const char* xdg_download, const char* home) {
  std::error_code ec;
  if (xdg_download && *xdg_download && std::filesystem::is_directory(xdg_download, ec)) return xdg_download;
  return home && *home ? std::filesystem::path(home) : std::filesystem::temp_directory_path(ec);
}

}  // namespace lumora::shell

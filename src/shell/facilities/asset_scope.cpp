#include "shell/facilities/asset_scope.h"

#include <sys/stat.h>

#include <cctype>

#include "base/download_paths.h"
#include "base/percent.h"
#include "base/private_files.h"

namespace lumora::shell {
namespace {

constexpr const char* kOutside = "Access denied: the asset protocol serves only files in the downloads folder";

// The downloads folder lies in the data directory, whose database and master
// key a hard link inside the folder could name; such a link passes every
// path check, so the file's identity decides.
bool is_private_file(const std::filesystem::path& file, const std::filesystem::path& downloads) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return false;
  std::filesystem::path folder = downloads;
  if (!folder.has_filename()) folder = folder.parent_path();
  if (is_private_data_file(st, folder.parent_path())) return true;
  std::error_code ec;
  auto real = std::filesystem::canonical(folder, ec);
  return !ec && is_private_data_file(st, real.parent_path());
}

}  // namespace

Result<std::string> asset_path_for(const std::filesystem::path& path, const std::filesystem::path& downloads) {
  if (!path.is_absolute()) return fail("Asset paths must be absolute");
  std::error_code ec;
  auto folder = std::filesystem::canonical(downloads, ec);
  if (ec) return fail(kOutside);
  auto resolved = std::filesystem::weakly_canonical(path, ec);
  if (ec || !lies_inside(resolved, folder) || resolved == folder || is_private_file(resolved, downloads)) {
    return fail(kOutside);
  }
  return percent_encode_path(path.string());
}

Result<std::string> asset_url_for(const std::filesystem::path& path, const std::filesystem::path& downloads) {
  auto encoded = asset_path_for(path, downloads);
  if (!encoded) return std::move(encoded).take_error();
  return "asset://localhost" + *encoded;
}

Result<std::filesystem::path> resolve_asset_path(std::string_view uri_path, const std::filesystem::path& downloads) {
  auto decoded = percent_decode(uri_path);
  if (!decoded) return std::move(decoded).take_error();
  std::filesystem::path path(*decoded);
  if (!path.is_absolute()) return fail(kOutside);
  std::error_code ec;
  auto folder = std::filesystem::canonical(downloads, ec);
  if (ec) return fail(kOutside);
  auto resolved = std::filesystem::canonical(path, ec);
  if (ec) {
    // A missing file inside the folder is "not found"; anything else is outside.
    auto lexical = path.lexically_normal();
    if (lies_inside(lexical, folder)) return fail("Not found");
    return fail(kOutside);
  }
  if (!lies_inside(resolved, folder) || is_private_file(resolved, downloads)) return fail(kOutside);
  if (!std::filesystem::is_regular_file(resolved, ec)) return fail("Not found");
  return resolved;
}

}  // namespace lumora::shell

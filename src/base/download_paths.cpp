#include "base/download_paths.h"

#include "base/data_dir.h"

namespace lumora {

Status check_relative_path(std::string_view rel) {
  if (rel.empty() || rel.front() == '/' || rel.find("..") != std::string_view::npos) return fail(kInvalidRelativePath);
  return {};
}

bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.lexically_normal();
  auto f = folder.lexically_normal();
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // trailing separator
    if (pi == p.end() || *pi != *fi) return false;
  }
  return true;
}

Result<std::filesystem::path> downloads_target(const std::filesystem::path& data_dir, std::string_view rel) {
  LU_TRY(check_relative_path(rel));
  auto folder = downloads_dir(data_dir);
  if (!folder) return std::move(folder).take_error();
  auto target = *folder / std::filesystem::path(std::string(rel));
  if (!lies_inside(target, *folder)) return fail("Invalid destination");
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return fail(ec.message());
  return target;
}

}  // namespace lumora

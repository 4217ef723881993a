/*
 * Checks run ids for use as folder names, and sweeps the media folder by comparing its entries
 * with the run ids in history_runs; if that list cannot be read, nothing is removed.
 */
#include "db/history_media.h"

#include <set>
#include <string>
#include <vector>

#include "db/sqlite.h"

namespace lumora::db {

bool valid_run_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void remove_unrecorded_media(sqlite3* db, const std::filesystem::path& media_root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::symlink_status(media_root, ec).type() != fs::file_type::directory) return;
  // Unsure what is kept: keep everything.
  auto ids = Statement::prepare(db, "SELECT id FROM history_runs");
  if (!ids) return;
  auto recorded = ids->column_texts(0);
  if (!recorded) return;
  const std::set<std::string> keep(recorded->begin(), recorded->end());
  // Paths are gathered first and removed after the walk, so the directory does not change under
  // its iterator. An error midway ends the walk, and what was found until then is still removed.
  std::vector<fs::path> gone;
  for (fs::directory_iterator it(media_root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (valid_run_id(name) && !keep.contains(name)) gone.push_back(it->path());
  }
  // remove_all does not follow a link found inside; it removes the link.
  for (const auto& path : gone) fs::remove_all(path, ec);
}

}  // namespace lumora::db

/*
 * Decides which scenario media folders still have an owner and deletes the rest. Ownership is
 * judged against the ids read from the scenarios table; the start-up sweep reads them once and
 * tests every folder name against that list, while scenario_owns_folder reads them anew for its
 * single folder.
 */
#include "db/scenario_media.h"

#include <set>
#include <string>
#include <vector>

#include "db/sqlite.h"

namespace lumora::db {
namespace {

bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

Result<std::vector<std::string>> scenario_ids(sqlite3* db) {
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(db, "SELECT id FROM scenarios"));
  return stmt.column_texts(0);
}

bool owned(const std::set<std::string, std::less<>>& exact, const std::vector<std::string>& ids,
           std::string_view folder) {
  // The set answers the common case quickly; the scan over all ids runs only for names without an
  // exact match.
  if (exact.contains(folder)) return true;
  for (const auto& id : ids) {
    // An id such as "x:" followed by a UUID owns the folder named by that UUID alone. The
    // comparison is case-sensitive.
    if (id.find(folder) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool scenario_folder_name(std::string_view name) {
  if (name.size() != 36) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Groups of 8, 4, 4 and 4 digits put the dashes at 8, 13, 18 and 23, leaving 24 to 35 for the
    // last 12.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? name[i] != '-' : !hex(name[i])) return false;
  }
  return true;
}

Result<bool> scenario_owns_folder(sqlite3* db, std::string_view folder) {
  LU_ASSIGN_OR_RETURN(auto ids, scenario_ids(db));
  return owned({ids.begin(), ids.end()}, ids, folder);
}

void remove_unowned_scenario_media(sqlite3* db, const std::filesystem::path& media_root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::symlink_status(media_root, ec).type() != fs::file_type::directory) return;
  auto ids = scenario_ids(db);
  if (!ids) return;  // unsure what is kept: keep everything
  const std::set<std::string, std::less<>> exact(ids->begin(), ids->end());
  // Paths are collected first and removed after the loop, so the directory isn't changed while it
  // is being iterated.
  std::vector<fs::path> gone;
  for (fs::directory_iterator it(media_root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (scenario_folder_name(name) && !owned(exact, *ids, name)) gone.push_back(it->path());
  }
  // remove_all does not follow a link found inside; it removes the link.
  for (const auto& path : gone) fs::remove_all(path, ec);
}

}  // namespace lumora::db

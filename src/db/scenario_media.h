#pragma once
// Media kept with a scenario lie below the downloads folder under
// "scenarios/<scenario id>/". The page copies them before the scenario's row
// is written and keeps them for a while after the row is deleted (so a
// deletion can be undone); these functions remove folders whose scenario is
// gone for good.
//
// Every function expects the caller to hold the database lock.

#include <sqlite3.h>

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace lumora::db {

// True for the folder names scenario ids are given: a UUID's 36 characters,
// hex digits in groups of 8-4-4-4-12 joined by "-". Nothing else below the
// scenarios folder is ever removed.
bool scenario_folder_name(std::string_view name);

// True when a scenario row may own the media folder `folder`: some scenario
// id contains it. The page names a folder after its id with other characters
// replaced, so an exact match would miss ids that are not bare UUIDs.
Result<bool> scenario_owns_folder(sqlite3* db, std::string_view folder);

// Removes the folders below `media_root` (the downloads folder's "scenarios")
// named like scenario ids that no scenario owns. A link in place of
// `media_root` is never followed, nor is one found inside (it is removed as a
// link). Start-up only, before the page can be copying a new scenario's media.
void remove_unowned_scenario_media(sqlite3* db, const std::filesystem::path& media_root);

}  // namespace lumora::db

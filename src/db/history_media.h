#pragma once
// The folders of run media below the downloads folder, "history/<run id>/".
// Every function that takes the database expects the caller to hold the
// database lock.

#include <sqlite3.h>

#include <filesystem>
#include <string_view>

namespace lumora::db {

// A run id names a folder below the downloads folder, so it is kept to
// letters, digits, "-" and "_" (1 to 64 of them). Pure.
bool valid_run_id(std::string_view id);

// Removes the run folders below `media_root` (the downloads folder's
// "history") whose run has no row: media copied for a run that was never
// recorded, or whose removal raced a later run. Only folders named like run
// ids are touched, and a link in place of `media_root` is never followed.
// Start-up only, before any run can be copying media.
void remove_unrecorded_media(sqlite3* db, const std::filesystem::path& media_root);

}  // namespace lumora::db

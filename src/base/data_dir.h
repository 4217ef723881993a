#pragma once
// Where the application keeps its files.

#include <filesystem>

#include "base/result.h"

namespace lumora {

inline constexpr const char* kNoDataDir = "Could not resolve local data directory";

// $XDG_DATA_HOME/lumora-desktop, else $HOME/.local/share/lumora-desktop.
// Does not create the directory. Safe to call from any thread.
Result<std::filesystem::path> data_dir();

// Creates `dir` with any missing parents; `dir` itself is made owner-only
// (0700) when it is new, since it holds the database and the master key. An
// existing directory keeps its permissions. Failure: the system's error text.
Status create_data_dir(const std::filesystem::path& dir);

// `data` joined with "downloads", created with missing parents (the data
// directory as by `create_data_dir`).
Result<std::filesystem::path> downloads_dir(const std::filesystem::path& data);

}  // namespace lumora

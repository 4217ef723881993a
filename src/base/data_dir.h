#pragma once
// Where the application keeps its files.

#include <filesystem>

#include "base/result.h"

namespace lumora {

inline constexpr const char* kNoDataDir = "Could not resolve local data directory";

// $XDG_DATA_HOME/lumora-desktop, else $HOME/.local/share/lumora-desktop.
// Does not create the directory. Safe to call from any thread.
Result<std::filesystem::path> data_dir();

// `data` joined with "downloads", created with missing parents.
Result<std::filesystem::path> downloads_dir(const std::filesystem::path& data);

}  // namespace lumora

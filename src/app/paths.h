#pragma once
// Where the application keeps its files, and the time stamps it writes.

#include <filesystem>
#include <string>

#include "app/result.h"

namespace lumora {

inline constexpr const char* kNoDataDir = "Could not resolve local data directory";

// $XDG_DATA_HOME/lumora-desktop, else $HOME/.local/share/lumora-desktop.
// Does not create the directory. Safe to call from any thread.
Result<std::filesystem::path> data_dir();

// `data` joined with "downloads", created with missing parents.
Result<std::filesystem::path> downloads_dir(const std::filesystem::path& data);

// Current UTC time as RFC 3339 text: a fraction only when non-zero (3, 6 or 9
// digits), offset written +00:00.
std::string now_iso();
std::string format_iso(std::int64_t unix_seconds, std::uint32_t nanos);

// A new random version-4 UUID in lower-case hyphenated form.
std::string new_uuid();

}  // namespace lumora

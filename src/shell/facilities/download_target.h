#pragma once
// Where a file the page hands over as a download is saved: the user's
// download folder, under the name the page gave, never over an existing file.

#include <filesystem>
#include <string>
#include <string_view>

namespace lumora::shell {

// The page's suggested name reduced to one plain file name: only the last
// path segment, no control characters, never empty, "." or "..".
std::string safe_download_name(std::string_view suggested);

// `folder`/`name` when no such entry exists, else the first free
// "stem (N).ext" with N counting from 1.
std::filesystem::path free_download_path(const std::filesystem::path& folder, std::string_view name);

// The folder to save into: `xdg_download` when it names an existing
// directory, else `home`.
std::filesystem::path download_folder(const char* xdg_download, const char* home);

}  // namespace lumora::shell

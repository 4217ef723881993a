#pragma once
// The rule that keeps writes inside the downloads folder, shared by every
// command that writes there.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace lumora {

inline constexpr const char* kInvalidRelativePath = "Invalid relative path";
inline constexpr const char* kInvalidDestination = "Invalid destination";

// Refuses an empty or absolute path, one containing ".." anywhere, or one
// with a control character (NUL included: the system would cut the name
// there).
Status check_relative_path(std::string_view rel);

// The folder a file of the downloads folder is written in, held open, and
// the file's name inside it.
struct DownloadsTarget {
  UniqueFd folder;
  std::string name;
};

// Checks `rel`, then walks down from the downloads folder one folder at a
// time, creating missing ones. A symbolic link on the way is never followed
// ("Invalid destination"), so a link planted inside the folder cannot send
// the write elsewhere. Other failures: the system's error text.
Result<DownloadsTarget> open_downloads_target(const std::filesystem::path& data_dir, std::string_view rel);

// Writes `bytes` whole at the target. A symbolic link under the final name is
// replaced, not followed.
Status write_downloads_target(const DownloadsTarget& target, std::span<const std::uint8_t> bytes);

// True when `path` lies inside `folder`, compared component by component.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace lumora

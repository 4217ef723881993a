#pragma once
// The rule that keeps writes inside the downloads folder, shared by every
// command that writes there.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace lumora {

inline constexpr const char* kInvalidRelativePath = "Invalid relative path";

// Refuses an empty or absolute path, or one containing ".." anywhere.
Status check_relative_path(std::string_view rel);

// The downloads folder joined with `rel` (checked), created parents
// included; "Invalid destination" when the result is not inside the folder.
Result<std::filesystem::path> downloads_target(const std::filesystem::path& data_dir, std::string_view rel);

// True when `path` lies inside `folder`, compared component by component.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace lumora

#pragma once
// The asset protocol's scope: only regular files below the downloads folder
// may be served (a scope over the whole data directory would also expose the
// database and the master key file). Paths are compared after resolving
// symbolic links, so a link inside the folder cannot point out of it, and
// files by identity, so a hard link inside it cannot name those two.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/percent.h"
#include "base/result.h"

namespace lumora::shell {

inline constexpr std::string_view kAssetScheme = "asset";

// The percent-encoded absolute `path`, when it lies below `downloads`. Safe
// to call from any thread.
Result<std::string> asset_path_for(const std::filesystem::path& path, const std::filesystem::path& downloads);

// "asset://localhost" followed by asset_path_for(`path`). Safe to call from
// any thread.
Result<std::string> asset_url_for(const std::filesystem::path& path, const std::filesystem::path& downloads);

// The file an asset request's (still percent-encoded) URI path names, fully
// resolved, when it is a regular file below `downloads`. Safe to call from
// any thread.
Result<std::filesystem::path> resolve_asset_path(std::string_view uri_path, const std::filesystem::path& downloads);

}  // namespace lumora::shell

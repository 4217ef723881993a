#pragma once
// Fetching a remote file into the downloads folder.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "http/http_client.h"

namespace lumora::cloud {

// Checks `relative_path` like every downloads write, creates its parent
// folders, GETs `url` (http or https only, no credentials) and writes the
// whole body in one go (temporary file, then rename), so a failure leaves no
// partial file. Returns `relative_path`. Safe to call from any thread.
Result<std::string> download_url_to_downloads(http::Client& client, const std::filesystem::path& data_dir,
                                              std::string_view url, std::string_view relative_path);

}  // namespace lumora::cloud

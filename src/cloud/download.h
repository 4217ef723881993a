#pragma once
// Fetching a remote file into the downloads folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "http/http_client.h"

namespace lumora::cloud {

// Checks `relative_path` like every downloads write, creates its parent
// folders, GETs `url` (http or https only, no credentials) and streams the
// body into a temporary file that gets the name only when complete, so a
// failure leaves no partial file and memory stays flat. A body over
// `max_bytes` fails with a message naming the limit. Returns
// `relative_path`. Safe to call from any thread.
Result<std::string> download_url_to_downloads(http::Client& client, const std::filesystem::path& data_dir,
                                              std::string_view url, std::string_view relative_path,
                                              std::uint64_t max_bytes);

}  // namespace lumora::cloud

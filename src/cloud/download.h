#pragma once
// Fetching a remote file into the downloads folder.

#include <string>
#include <string_view>

#include "app/app_state.h"

namespace lumora::cloud {

// Checks `relative_path` like every downloads write, creates its parent
// folders, GETs `url` (http or https only, no credentials) and writes the
// whole body in one go (temporary file, then rename), so a failure leaves no
// partial file. Returns `relative_path`. Safe to call from any thread.
Result<std::string> download_url_to_downloads(AppState& state, std::string_view url, std::string_view relative_path);

}  // namespace lumora::cloud

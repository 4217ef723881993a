#pragma once
// The two URI schemes the webview loads from: "app" serves the embedded
// front end from memory (and the bridge's bulk bytes), "asset" serves files
// below the downloads folder.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include "shell/bridge/bulk_bytes.h"

namespace lumora::shell::gtk {

inline constexpr const char* kAppOrigin = "app://localhost";
inline constexpr const char* kAppEntry = "app://localhost/index.html";

// Registers both schemes on `context` as secure and CORS-enabled.
// `bulk` carries byte arrays to and from the bridge (main thread only).
// `cloud_base` is the cloud service the page's policy lets it reach.
void register_schemes(WebKitWebContext* context, std::filesystem::path downloads, std::shared_ptr<BulkBytes> bulk,
                      std::string_view cloud_base = {});

}  // namespace lumora::shell::gtk

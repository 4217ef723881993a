#pragma once
// The two URI schemes the webview loads from: "app" serves the embedded
// front end from memory, "asset" serves files below the downloads folder.

#include <webkit2/webkit2.h>

#include <filesystem>

namespace lumora::shell::gtk {

inline constexpr const char* kAppOrigin = "app://localhost";
inline constexpr const char* kAppEntry = "app://localhost/index.html";

// Registers both schemes on `context` as secure and CORS-enabled.
void register_schemes(WebKitWebContext* context, std::filesystem::path downloads);

}  // namespace lumora::shell::gtk

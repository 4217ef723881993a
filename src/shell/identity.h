#pragma once
// The application's identity as packaged.

namespace lumora::shell {

inline constexpr const char* kIdentifier = "com.kestrune.lumora-desktop";
inline constexpr const char* kProductName = "lumora-desktop";
inline constexpr const char* kVersion = "1.0.6";
inline constexpr const char* kDescription = "Lumora Desktop — local Prompt Studio";
inline constexpr const char* kMainWindowLabel = "main";
inline constexpr int kDefaultWidth = 800;
inline constexpr int kDefaultHeight = 600;

}  // namespace lumora::shell

#pragma once
// The application's identity as packaged.

namespace lumora::shell {

inline constexpr const char* kIdentifier = "com.kestrune.lumora-desktop";
inline constexpr const char* kProductName = "lumora-desktop";
// Defined out of line, so the program holds its version in one place and no
// copy of it is folded into code (the self-update test makes its "newer
// release" by changing that one stamp).
extern const char* const kVersion;
inline constexpr const char* kDescription = "Lumora Desktop — local Prompt Studio";
inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kWindowTitle = "Lumora Desktop";
inline constexpr int kDefaultWidth = 800;
inline constexpr int kDefaultHeight = 600;

}  // namespace lumora::shell

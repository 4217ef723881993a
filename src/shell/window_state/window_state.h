#pragma once
// The remembered state of each window, kept in ".window-state.json" in the
// data directory:
//
//   {"main": {"decorated": true, "fullscreen": false, "height": 600,
//             "maximized": false, "visible": true, "width": 800,
//             "x": 120, "y": 80}}
//
// Sizes and positions are logical pixels of the window's normal (not
// maximized, not fullscreen) geometry.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lumora::shell {

inline constexpr const char* kWindowStateFile = ".window-state.json";

struct WindowState {
  int width = 800;
  int height = 600;
  std::optional<int> x, y;  // absent until the window has been placed once
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  friend bool operator==(const WindowState&, const WindowState&) = default;
};

using WindowStates = std::map<std::string, WindowState, std::less<>>;

// Entries that do not read as a window state are dropped; a file that is not
// a JSON object reads as no entries. Never fails.
WindowStates parse_window_states(std::string_view text);
std::string window_states_text(const WindowStates& states);

// Reads the file; a missing or unreadable one reads as no entries.
WindowStates load_window_states(const std::filesystem::path& file);
// Writes the file whole (temporary file, then rename).
Status save_window_states(const std::filesystem::path& file, const WindowStates& states);

}  // namespace lumora::shell

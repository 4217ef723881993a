#pragma once
// Remembers the main window's size, position, maximized, visible,
// decorations and fullscreen in ".window-state.json", and restores them.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>

#include "shell/gtk/gobject_ref.h"
#include "shell/window_state/window_state.h"

namespace lumora::shell::gtk {

class WindowGeometry {
 public:
  // `on_maximized` hears every change of the maximized state the window
  // manager confirms, whoever asked for it.
  WindowGeometry(GtkWindow* window, std::filesystem::path file, std::function<void(bool)> on_maximized = {});
  ~WindowGeometry() = default;
  WindowGeometry(const WindowGeometry&) = delete;
  WindowGeometry& operator=(const WindowGeometry&) = delete;

  // Applies the saved state (800 x 600 when there is none). Call before the
  // window is first shown; returns whether it should be shown.
  bool restore();
  // `showing`: the window is hidden only until its page is ready.
  void save(bool showing = false);

  bool is_fullscreen() const { return fullscreen_; }
  bool is_minimized() const { return minimized_; }

 private:
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) noexcept;
  static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self) noexcept;
  WindowState current(bool showing) const;

  GtkWindow* window_;
  std::filesystem::path file_;
  std::function<void(bool)> on_maximized_;
  WindowState normal_;  // size and position while neither maximized nor fullscreen
  bool fullscreen_ = false;
  bool minimized_ = false;
  SignalConnection configure_conn_, state_conn_;
};

}  // namespace lumora::shell::gtk

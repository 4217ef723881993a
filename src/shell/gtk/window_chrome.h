#pragma once
// The window chrome on Linux: the page's header is the title bar. Without
// native decorations the window's edges still resize it (a press within a
// few pixels of an edge starts the window manager's resize), and the menu
// bar stays hidden until Alt or F10 asks for it; its accelerators work while
// it is hidden. Main thread only.

#include <gtk/gtk.h>

#include "shell/gtk/gobject_ref.h"

namespace lumora::shell::gtk {

class WindowChrome {
 public:
  // `view` fills the window; `menu_bar` sits above it. All three outlive
  // this. Create it before the menu bar is added to the window, so its key
  // handler runs before GTK's F10 handling.
  WindowChrome(GtkWindow* window, GtkWidget* view, GtkWidget* menu_bar);
  ~WindowChrome() = default;
  WindowChrome(const WindowChrome&) = delete;
  WindowChrome& operator=(const WindowChrome&) = delete;

  // Native title bar and borders on or off.
  void set_decorated(bool decorated);
  // Hides the menu bar now; call once the window is shown.
  void hide_menu_bar();

 private:
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self) noexcept;
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self) noexcept;
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) noexcept;
  static gboolean on_key_release(GtkWidget*, GdkEventKey* event, gpointer self) noexcept;
  static void on_menu_deactivate(GtkMenuShell*, gpointer self) noexcept;

  // The edge under window-relative point (x, y), when the window can be
  // resized from there; false otherwise.
  bool edge_at(double x, double y, GdkWindowEdge* edge) const;
  void show_menu_bar();

  GtkWindow* window_;
  GtkWidget* view_;
  GtkWidget* menu_bar_;
  bool cursor_set_ = false;
  bool alt_alone_ = false;
  SignalConnection motion_, press_, key_press_, key_release_, deactivate_;
};

}  // namespace lumora::shell::gtk

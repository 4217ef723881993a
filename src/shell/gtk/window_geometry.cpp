#include "shell/gtk/window_geometry.h"

#include "shell/gtk/main_loop.h"
#include "shell/identity.h"

namespace lumora::shell::gtk {

WindowGeometry::WindowGeometry(GtkWindow* window, std::filesystem::path file, std::function<void(bool)> on_maximized)
    : window_(window), file_(std::move(file)), on_maximized_(std::move(on_maximized)) {
  configure_conn_ = connect(window_, "configure-event", on_configure, this);
  state_conn_ = connect(window_, "window-state-event", on_state, this);
}

bool WindowGeometry::restore() {
  auto states = load_window_states(file_);
  auto it = states.find(kMainWindowLabel);
  WindowState s = it != states.end() ? it->second : WindowState{};
  // Seeded here so that a save before the first configure event writes back the loaded geometry.
  normal_ = s;
  gtk_window_set_default_size(window_, s.width, s.height);
  // The default size counts only until the window is first shown; resize also covers one that
  // already has a size.
  gtk_window_resize(window_, s.width, s.height);
  // The position is used only when both coordinates were saved; otherwise the window manager
  // places the window.
  if (s.x && s.y) gtk_window_move(window_, *s.x, *s.y);
  // Without a saved choice the page's header stays the title bar; native
  // decorations would show until the page asked for them to go.
  if (it != states.end()) gtk_window_set_decorated(window_, s.decorated);
  if (s.maximized) gtk_window_maximize(window_);
  if (s.fullscreen) gtk_window_fullscreen(window_);
  return s.visible;
}

WindowState WindowGeometry::current(bool showing) const {
  WindowState s = normal_;
  s.maximized = gtk_window_is_maximized(window_);
  s.fullscreen = fullscreen_;
  s.visible = showing || gtk_widget_get_visible(GTK_WIDGET(window_));
  s.decorated = gtk_window_get_decorated(window_);
  return s;
}

void WindowGeometry::save(bool showing) {
  // Read again before writing, so entries under other labels survive.
  auto states = load_window_states(file_);
  states[kMainWindowLabel] = current(showing);
  (void)save_window_states(file_, states);  // best effort, like any window manager
}

// Plain GTK queries and integers: the configure handler cannot throw.
gboolean WindowGeometry::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) noexcept {
  auto* self = static_cast<WindowGeometry*>(data);
  if (!gtk_window_is_maximized(self->window_) && !self->fullscreen_) {
    int w = 0, h = 0, x = 0, y = 0;
    gtk_window_get_size(self->window_, &w, &h);
    gtk_window_get_position(self->window_, &x, &y);
    // A size that is not positive is ignored and the last good one stays. Positions have no such
    // test, since a monitor to the left can make them negative.
    if (w > 0 && h > 0) {
      self->normal_.width = w;
      self->normal_.height = h;
    }
    self->normal_.x = x;
    self->normal_.y = y;
  }
  return FALSE;
}

gboolean WindowGeometry::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) noexcept {
  auto* self = static_cast<WindowGeometry*>(data);
  self->fullscreen_ = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  self->minimized_ = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  // The page's resize can come before the window manager's state does, so a
  // page that asked on resize may still have read the old state.
  if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) && self->on_maximized_) {
    const bool maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    guard_callback("window state", [&] { self->on_maximized_(maximized); });
  }
  return FALSE;
}

}  // namespace lumora::shell::gtk

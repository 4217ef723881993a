/*
 * Gives an undecorated window resizable edges and a menu bar that appears on demand, by handling
 * events on the view, the window and the menu bar. Motion and press handlers both ask edge_at, so
 * the cursor shown and the resize started agree. The key handlers share alt_alone_, which carries
 * from an Alt press to its release. A handler that returns TRUE keeps the event from the page;
 * FALSE lets it travel on.
 */
#include "shell/gtk/window_chrome.h"
#include "shell/gtk/main_loop.h"

namespace lumora::shell::gtk {
namespace {

// Wide enough to hit, narrow enough to leave the page's scroll bars usable.
constexpr int kResizeBorder = 5;

// These are CSS cursor names, the form gdk_cursor_new_from_name takes.
const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
  }
  return "default";
}

// A hidden menu bar is not drawable, and GTK lets only drawable menus
// activate accelerators; its items keep theirs whenever they are sensitive.
gboolean accel_while_hidden(GtkWidget* item, guint, gpointer) { return gtk_widget_is_sensitive(item); }

// Walks the whole menu tree from the bar down. A submenu is attached to its item and is not among
// the container's children, so it is fetched separately. Only items that exist when the
// constructor runs are reached; one added later keeps GTK's default and does not answer its
// accelerator while hidden.
void allow_hidden_accelerators(GtkWidget* widget) {
  if (GTK_IS_MENU_ITEM(widget)) {
    g_signal_connect(widget, "can-activate-accel", G_CALLBACK(accel_while_hidden), nullptr);
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) allow_hidden_accelerators(sub);
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) allow_hidden_accelerators(GTK_WIDGET(c->data));
    // The list is ours to free, but the widgets in it are not.
    g_list_free(children);
  }
}

}  // namespace

WindowChrome::WindowChrome(GtkWindow* window, GtkWidget* view, GtkWidget* menu_bar)
    : window_(window), view_(view), menu_bar_(menu_bar) {
  gtk_window_set_decorated(window_, FALSE);
  allow_hidden_accelerators(menu_bar_);
  // Without these bits in its event mask the view might not receive the motion and press events
  // handled below.
  gtk_widget_add_events(view_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  // Connected before WebKit's own handlers run, so a press on an edge never
  // reaches the page.
  motion_ = connect(view_, "motion-notify-event", on_motion, this);
  press_ = connect(view_, "button-press-event", on_press, this);
  key_press_ = connect(window_, "key-press-event", on_key_press, this);
  key_release_ = connect(window_, "key-release-event", on_key_release, this);
  deactivate_ = connect(menu_bar_, "deactivate", on_menu_deactivate, this);
}

void WindowChrome::set_decorated(bool decorated) {
  gtk_window_set_decorated(window_, decorated);
  // With native borders edge_at reports no edges, so a resize cursor left over from on_motion is
  // cleared now instead of at the next pointer movement.
  if (decorated && cursor_set_) {
    gdk_window_set_cursor(gtk_widget_get_window(view_), nullptr);
    cursor_set_ = false;
  }
}

void WindowChrome::hide_menu_bar() { gtk_widget_hide(menu_bar_); }

// Writes *edge only when it returns true. North and south are tested first and combined with west
// and east, so corners win over plain sides. In an 800 x 600 window the point (797, 2) is east, as
// 797 >= 795, and north, as 2 < 5, giving the north-east corner; x = 5 is already outside the west
// border.
bool WindowChrome::edge_at(double x, double y, GdkWindowEdge* edge) const {
  if (gtk_window_get_decorated(window_) || gtk_window_is_maximized(window_)) return false;
  GdkWindow* top = gtk_widget_get_window(GTK_WIDGET(window_));
  // The GdkWindow is null until the window is realized. Fullscreen and tiled windows have their
  // size set by the window manager, so their edges do not resize.
  if (!top || (gdk_window_get_state(top) & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED))) return false;
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(window_));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(window_));
  const bool west = x < kResizeBorder, east = x >= width - kResizeBorder;
  const bool north = y < kResizeBorder, south = y >= height - kResizeBorder;
  if (north) *edge = west ? GDK_WINDOW_EDGE_NORTH_WEST : east ? GDK_WINDOW_EDGE_NORTH_EAST : GDK_WINDOW_EDGE_NORTH;
  else if (south) *edge = west ? GDK_WINDOW_EDGE_SOUTH_WEST : east ? GDK_WINDOW_EDGE_SOUTH_EAST : GDK_WINDOW_EDGE_SOUTH;
  else if (west) *edge = GDK_WINDOW_EDGE_WEST;
  else if (east) *edge = GDK_WINDOW_EDGE_EAST;
  else return false;
  return true;
}

gboolean WindowChrome::on_motion(GtkWidget* view, GdkEventMotion* event, gpointer data) noexcept {
  return guard_callback("window chrome motion", gboolean(FALSE), [&]() -> gboolean {
    auto* self = static_cast<WindowChrome*>(data);
    int vx = 0, vy = 0;
    // Event positions are relative to the view, but edges belong to the window. With a 30 pixel
    // menu bar showing above the view, vy is 30, so a pointer at view y 2 is at window y 32 and
    // not on the top edge.
    gtk_widget_translate_coordinates(view, GTK_WIDGET(self->window_), 0, 0, &vx, &vy);
    GdkWindowEdge edge;
    GdkWindow* target = gtk_widget_get_window(view);
    if (self->edge_at(event->x + vx, event->y + vy, &edge)) {
      auto cursor = Ref<GdkCursor>::adopt(gdk_cursor_new_from_name(gdk_window_get_display(target), cursor_name(edge)));
      gdk_window_set_cursor(target, cursor.get());
      self->cursor_set_ = true;
      return TRUE;  // the page keeps its hover state; the edge is the window's
    }
    if (self->cursor_set_) {
      // The page sets its own cursor again on its next change.
      gdk_window_set_cursor(target, nullptr);
      self->cursor_set_ = false;
    }
    return FALSE;
  });
}

gboolean WindowChrome::on_press(GtkWidget* view, GdkEventButton* event, gpointer data) noexcept {
  return guard_callback("window chrome press", gboolean(FALSE), [&]() -> gboolean {
    auto* self = static_cast<WindowChrome*>(data);
    // A double click also sends a GDK_2BUTTON_PRESS event; taking only the plain press starts one
    // drag for each press.
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
    int vx = 0, vy = 0;
    gtk_widget_translate_coordinates(view, GTK_WIDGET(self->window_), 0, 0, &vx, &vy);
    GdkWindowEdge edge;
    if (!self->edge_at(event->x + vx, event->y + vy, &edge)) return FALSE;
    // The window manager takes over the drag and works in screen coordinates, hence x_root and
    // y_root.
    gtk_window_begin_resize_drag(self->window_, edge, static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), event->time);
    return TRUE;
  });
}

void WindowChrome::show_menu_bar() { gtk_widget_show(menu_bar_); }

gboolean WindowChrome::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  return guard_callback("window chrome key_press", gboolean(FALSE), [&]() -> gboolean {
    auto* self = static_cast<WindowChrome*>(data);
    const bool alt = event->keyval == GDK_KEY_Alt_L || event->keyval == GDK_KEY_Alt_R;
    // Every key press sets this anew, so another key pressed while Alt is down cancels the toggle:
    // Alt then F leaves it false, and releasing Alt does nothing. The event state holds the
    // modifiers from before this press, so Alt itself is not in it.
    self->alt_alone_ = alt && !(event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK));
    // The default mask drops Caps Lock and Num Lock, so F10 still counts as unmodified while they
    // are on.
    const GdkModifierType mods =
        GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
    if (event->keyval == GDK_KEY_F10 && mods == 0 && !gtk_widget_get_visible(self->menu_bar_)) {
      // Shown first, so GTK's own F10 handling (connected after this one)
      // finds a menu bar to open.
      self->show_menu_bar();
    }
    return FALSE;
  });
}

gboolean WindowChrome::on_key_release(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  return guard_callback("window chrome key_release", gboolean(FALSE), [&]() -> gboolean {
    auto* self = static_cast<WindowChrome*>(data);
    const bool alt = event->keyval == GDK_KEY_Alt_L || event->keyval == GDK_KEY_Alt_R;
    if (alt && self->alt_alone_) {
      // Alt pressed and released on its own toggles the bar, as in browsers.
      if (gtk_widget_get_visible(self->menu_bar_))
        self->hide_menu_bar();
      else
        self->show_menu_bar();
    }
    // Any release ends the gesture, so letting go of another key while Alt is held also cancels
    // the toggle.
    self->alt_alone_ = false;
    return FALSE;
  });
}

// Once a choice is made or the menu is dismissed, the bar goes back to hidden, however it was
// opened.
void WindowChrome::on_menu_deactivate(GtkMenuShell*, gpointer data) noexcept {
  guard_callback("window chrome menu_deactivate", [&] {
    static_cast<WindowChrome*>(data)->hide_menu_bar();
  });
}

}  // namespace lumora::shell::gtk

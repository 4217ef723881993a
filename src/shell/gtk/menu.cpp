/*
 * Builds the menu bar and routes each activation by the id string attached to its item. A click or
 * a shortcut reaches on_activate, which tries the standard entries first and hands other ids to
 * the shell. Handlers hold the Shell as a plain pointer, so it must outlive the items. The two app
 * items go in last, because their positions are counted among the entries already there.
 */
#include "shell/gtk/menu.h"

#include <webkit2/webkit2.h>

#include "shell/gtk/main_loop.h"
#include "shell/gtk/shell.h"
#include "shell/gtk/window_geometry.h"
#include "shell/identity.h"

namespace lumora::shell::gtk {
namespace {

// Item ids travel with the widget; the text is static.
constexpr const char* kIdKey = "lumora-menu-id";

// The default menu's standard entries; true when `id` was one.
bool run_standard_entry(Shell& shell, std::string_view id) {
  WebKitWebView* view = shell.view();
  GtkWindow* window = shell.window();
  // These names must match the ids given to item() in build_app_menu; one that differs falls
  // through to the shell as an app event.
  static constexpr std::pair<std::string_view, const char*> kEditing[] = {
      {"undo", WEBKIT_EDITING_COMMAND_UNDO}, {"redo", WEBKIT_EDITING_COMMAND_REDO},
      {"cut", WEBKIT_EDITING_COMMAND_CUT},   {"copy", WEBKIT_EDITING_COMMAND_COPY},
      {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL}};
  for (const auto& [name, command] : kEditing) {
    if (id == name) {
      webkit_web_view_execute_editing_command(view, command);
      return true;
    }
  }
  if (id == "about") {
    gtk_show_about_dialog(window, "program-name", "Lumora Desktop", "version", kVersion, "comments", kDescription,
                          "logo-icon-name", nullptr, nullptr);
  } else if (id == "close-window" || id == "quit") {
    // Both entries quit with code 0, so Ctrl+W ends the program just as Ctrl+Q does.
    shell.quit(0);
  } else if (id == "fullscreen") {
    // GTK 3 can be asked whether a window is maximized but not whether it is fullscreen, so that
    // state comes from the geometry object.
    if (shell.geometry().is_fullscreen())
      gtk_window_unfullscreen(window);
    else
      gtk_window_fullscreen(window);
  } else if (id == "minimize") {
    gtk_window_iconify(window);
  } else if (id == "zoom") {
    if (gtk_window_is_maximized(window))
      gtk_window_unmaximize(window);
    else
      gtk_window_maximize(window);
  } else {
    // "settings" and "open-data-folder" end up here, which is what makes on_activate forward them.
    return false;
  }
  return true;
}

void on_activate(GtkMenuItem* item, gpointer data) noexcept {
  auto* shell = static_cast<Shell*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
  guard_callback("menu item", [&] {
    // The null test comes first because a string_view must not be built from a null pointer; an
    // item without an id is reported as "".
    if (!id || !run_standard_entry(*shell, id)) shell->on_app_menu_event(id ? id : "");
  });
}

GtkWidget* item(Shell& shell, const char* label, const char* id) {
  GtkWidget* w = gtk_menu_item_new_with_mnemonic(label);
  // Only the pointer is stored, with no copy and no destroy function, so `id` must live as long as
  // the widget. The callers here pass literals.
  g_object_set_data(G_OBJECT(w), kIdKey, const_cast<char*>(id));
  g_signal_connect(w, "activate", G_CALLBACK(on_activate), &shell);
  return w;
}

GtkWidget* submenu(GtkWidget* bar, const char* label) {
  GtkWidget* top = gtk_menu_item_new_with_mnemonic(label);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  // Returns the inner menu, not the entry on the bar, since that is where items are appended.
  return menu;
}

void add(GtkWidget* menu, GtkWidget* w, GtkAccelGroup* accel = nullptr, guint key = 0,
         GdkModifierType mods = GdkModifierType(0)) {
  // The accelerator emits "activate", so a shortcut takes the same path as a click.
  if (accel && key) gtk_widget_add_accelerator(w, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
}

void separator(GtkWidget* menu) { gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new()); }

}  // namespace

void insert_app_items(GtkMenuShell* bar, GtkWidget* settings, GtkWidget* data_folder) {
  GList* entries = gtk_container_get_children(GTK_CONTAINER(bar));
  GtkWidget* first = entries ? GTK_WIDGET(entries->data) : nullptr;
  // The list belongs to the caller but the widgets in it do not, so only the list is freed.
  g_list_free(entries);
  GtkWidget* menu = first && GTK_IS_MENU_ITEM(first) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(first)) : nullptr;
  if (!menu) {
    // Nothing takes them: drop the floating references.
    g_object_ref_sink(settings);
    g_object_unref(settings);
    g_object_ref_sink(data_folder);
    g_object_unref(data_folder);
    return;
  }
  // The order matters, as 3 counts the list after the first insert. About, separator, Close,
  // separator, Quit becomes About, Settings, separator, Data Folder, Close, separator, Quit. With
  // the calls swapped, Data Folder would land after Close.
  gtk_menu_shell_insert(GTK_MENU_SHELL(menu), settings, 1);
  gtk_menu_shell_insert(GTK_MENU_SHELL(menu), data_folder, 3);
}

Result<GtkWidget*> build_app_menu(Shell& shell, GtkAccelGroup* accel) {
  // The default bar for Linux: an application menu first, then Edit, View
  // and Window. Standard entries act on their own (id "").
  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* app = submenu(bar, "_Lumora Desktop");
  add(app, item(shell, "_About Lumora Desktop", "about"));
  separator(app);
  add(app, item(shell, "_Close Window", "close-window"), accel, GDK_KEY_w, GDK_CONTROL_MASK);
  separator(app);
  add(app, item(shell, "_Quit", "quit"), accel, GDK_KEY_q, GDK_CONTROL_MASK);

  GtkWidget* edit = submenu(bar, "_Edit");
  add(edit, item(shell, "_Undo", "undo"));
  add(edit, item(shell, "_Redo", "redo"));
  separator(edit);
  add(edit, item(shell, "Cu_t", "cut"));
  add(edit, item(shell, "_Copy", "copy"));
  add(edit, item(shell, "_Paste", "paste"));
  add(edit, item(shell, "Select _All", "select-all"));

  GtkWidget* view = submenu(bar, "_View");
  add(view, item(shell, "Toggle _Full Screen", "fullscreen"), accel, GDK_KEY_F11, GdkModifierType(0));

  GtkWidget* window = submenu(bar, "_Window");
  add(window, item(shell, "_Minimize", "minimize"));
  add(window, item(shell, "_Zoom", "zoom"));

  GtkWidget* settings = item(shell, "Settings\u2026", "settings");
  // Set directly rather than through add(), which would also append the item to the end of a menu.
  gtk_widget_add_accelerator(settings, "activate", accel, GDK_KEY_comma, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
  GtkWidget* data_folder = item(shell, "Open Data Folder", "open-data-folder");
  insert_app_items(GTK_MENU_SHELL(bar), settings, data_folder);
  return bar;
}

}  // namespace lumora::shell::gtk

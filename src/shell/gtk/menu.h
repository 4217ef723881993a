#pragma once
// The application menu: the platform's default menu bar with "Settings…"
// and "Open Data Folder" added to its first submenu.

#include <gtk/gtk.h>

#include "base/result.h"

namespace lumora::shell::gtk {

class Shell;

// The default menu bar, with the two items inserted; accelerators go into
// `accel`. Menu events go to shell.on_app_menu_event(id).
Result<GtkWidget*> build_app_menu(Shell& shell, GtkAccelGroup* accel);

// Puts `settings` at position 1 of the bar's first submenu and then
// `data_folder` at position 3; inserts nothing when the first entry has no
// submenu. Exposed for tests of the positions.
void insert_app_items(GtkMenuShell* bar, GtkWidget* settings, GtkWidget* data_folder);

}  // namespace lumora::shell::gtk

/*
 * Builds the tray icon with its two-item menu and passes activations on to the Shell. The order in
 * create matters: the icon file first, then the menu, then the indicator that uses both. The menu
 * items carry this object as raw callback data, so it must stay in place while they live. If
 * create fails midway, the destructor releases whatever was built.
 */
#include "shell/gtk/tray.h"

#include <libayatana-appindicator/app-indicator.h>

#include <fstream>

#include "shell/gtk/icon.h"
#include "shell/gtk/main_loop.h"
#include "shell/gtk/shell.h"
#include "shell/identity.h"

namespace lumora::shell::gtk {

Tray::Tray(Shell& shell) : shell_(shell) {}

Tray::~Tray() {
  if (indicator_) g_object_unref(indicator_);
  if (menu_) {
    // Dropping our reference alone could leave the menu alive elsewhere; destroying it first ends
    // its items, whose handlers point at this object.
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

Status Tray::create(const std::filesystem::path& icon_dir) {
  // The packaged icon must exist before anything else is built.
  auto icon = default_window_icon();
  if (!icon) return std::move(icon).take_error();

  std::error_code ec;
  // An error here is not reported by itself: if the directory is missing, opening the file below
  // fails and create returns then.
  std::filesystem::create_directories(icon_dir, ec);
  const auto icon_file = icon_dir / "lumora-desktop-tray.png";
  {
    auto bytes = icon_png();
    std::ofstream out(icon_file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return fail("missing default window icon");
  }

  GtkWidget* quit = gtk_menu_item_new_with_label("Quit");
  GtkWidget* show = gtk_menu_item_new_with_label("Show Window");
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), show);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), quit);
  g_signal_connect(show, "activate", G_CALLBACK(on_show), this);
  g_signal_connect(quit, "activate", G_CALLBACK(on_quit), this);
  gtk_widget_show_all(menu_);

  // The icon name is the file name above without its .png ending, looked up in icon_dir.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  indicator_ = app_indicator_new_with_path(kIdentifier, "lumora-desktop-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                           icon_dir.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!indicator_) return fail("Could not create the tray icon");
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  app_indicator_set_secondary_activate_target(indicator_, show);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

void Tray::on_show(GtkMenuItem*, gpointer self) noexcept {
  guard_callback("tray: show", [self] { static_cast<Tray*>(self)->shell_.show_main_window(); });
}

void Tray::on_quit(GtkMenuItem*, gpointer self) noexcept {
  guard_callback("tray: quit", [self] { static_cast<Tray*>(self)->shell_.quit(0); });
}

}  // namespace lumora::shell::gtk

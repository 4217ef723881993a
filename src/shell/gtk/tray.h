#pragma once
// The tray icon (libayatana-appindicator) with "Show Window" above "Quit".
//
// An AppIndicator cannot report clicks on the icon itself: a left click
// opens the menu on most hosts. The nearest to "left click shows the window"
// is the secondary activation (middle click), wired to Show Window.

#include <gtk/gtk.h>

#include <filesystem>

#include "base/result.h"

typedef struct _AppIndicator AppIndicator;

namespace lumora::shell::gtk {

class Shell;

class Tray {
 public:
  explicit Tray(Shell& shell);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // `icon_dir` receives the icon file the indicator host reads.
  Status create(const std::filesystem::path& icon_dir);

 private:
  static void on_show(GtkMenuItem*, gpointer self) noexcept;
  static void on_quit(GtkMenuItem*, gpointer self) noexcept;

  Shell& shell_;
  AppIndicator* indicator_ = nullptr;  // one reference, ours
  GtkWidget* menu_ = nullptr;          // sunk and held by us
};

}  // namespace lumora::shell::gtk

#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

#include "base/allocator.h"
#include "base/build_settings.h"
#include "base/data_dir.h"
#include "shell/gtk/main_loop.h"
#include "shell/gtk/shell.h"
#include "shell/identity.h"

namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "error while running lumora-desktop application: %s\n", message.c_str());
  std::fflush(stderr);
  std::exit(1);
}

// Builds the shell and runs it; start-up failures end the process here.
int run(int argc, char** argv) {
  using namespace lumora;
  tune_allocator();
  shell::gtk::ShellOptions options;
#if LUMORA_ALLOW_AUTOMATION
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
#endif
  // The window's instance name (X11 WM_CLASS) and application id (Wayland)
  // are the desktop entry's id, so docks and menus pair the window with its icon.
  g_set_prgname(shell::kIdentifier);
  if (!gtk_init_check(&argc, &argv)) fatal("cannot open the display");
  g_set_application_name("Lumora Desktop");
  shell::gtk::mark_main_thread();

  auto dir = data_dir();
  if (!dir) fatal(dir.error());
  auto state = setup_app_state(*dir, BuildSettings::defaults());
  if (!state) fatal(state.error());

  int status = 0;
  {
    shell::gtk::Shell shell(*state, options);
    if (auto started = shell.start(); !started) fatal(started.error());
    status = shell.run();
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }

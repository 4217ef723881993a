#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/allocator.h"
#include "base/build_settings.h"
#include "base/data_dir.h"
#include "shell/gtk/main_loop.h"
#include "shell/gtk/shell.h"
#include "shell/gtk/single_instance.h"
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
  // Answered in every build, before anything needs a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", shell::kProductName, shell::kVersion);
      return 0;
    }
  }
  tune_allocator();
  shell::gtk::ShellOptions options;
  options.arguments.assign(argv + 1, argv + argc);
  const bool relaunched = std::find(options.arguments.begin(), options.arguments.end(),
                                    shell::gtk::kRelaunchedFlag) != options.arguments.end();
  BuildSettings settings = BuildSettings::defaults();
#if LUMORA_ALLOW_AUTOMATION
  // A build made for tests may point its publisher's addresses (cloud
  // service, update feed) at loopback fakes; the shipped program has no
  // such option.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    if (std::strcmp(argv[i], "--settings") == 0 && i + 1 < argc) {
      auto loaded = BuildSettings::with_overrides_from(argv[++i]);
      if (!loaded) fatal(loaded.error());
      settings = std::move(*loaded);
    }
  }
#endif
  // The window's instance name (X11 WM_CLASS) and application id (Wayland)
  // are the desktop entry's id, so docks and menus pair the window with its icon.
  g_set_prgname(shell::kIdentifier);
  if (!gtk_init_check(&argc, &argv)) fatal("cannot open the display");
  g_set_application_name("Lumora Desktop");
  shell::gtk::mark_main_thread();

  auto dir = data_dir();
  if (!dir) fatal(dir.error());
  // A second launch on the same data directory shows the first one's window;
  // a relaunch waits for the instance that spawned it to finish leaving.
  constexpr std::chrono::seconds kRelaunchPatience(15);
  auto instance = shell::gtk::SingleInstance::claim(
      *dir, relaunched ? std::chrono::milliseconds(kRelaunchPatience) : std::chrono::milliseconds(0));
  if (!instance) fatal(instance.error());
  if (!*instance) return 0;
  auto state = setup_app_state(*dir, std::move(settings));
  if (!state) fatal(state.error());
  // Batches an earlier session left running are taken up again.
  (*state)->batches->start();

  int status = 0;
  {
    shell::gtk::Shell shell(*state, options);
    if (auto started = shell.start(); !started) fatal(started.error());
    (*instance)->on_activate([&shell] { shell.show_main_window(); });
    status = shell.run();
    (*instance)->on_activate(nullptr);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }

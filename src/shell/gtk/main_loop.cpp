/*
 * Runs a function on the main thread, directly or as a one-shot GLib source that owns a heap copy
 * of it.
 */
#include "shell/gtk/main_loop.h"

#include <glib.h>

#include <thread>

namespace lumora::shell::gtk {
namespace {

// Has no lock, so it must be set before other threads read it.
std::thread::id g_main_id;

gboolean run_once(gpointer data) noexcept {
  guard_callback("main loop task", [data] { (*static_cast<std::function<void()>*>(data))(); });
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { g_main_id = std::this_thread::get_id(); }
bool on_main_thread() { return std::this_thread::get_id() == g_main_id; }

void run_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  // GLib calls destroy when it drops the source, so the copy is freed even if the function threw.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), destroy);
}

void report_callback_failure(const char* where, const std::exception* e) noexcept {
  g_warning("%s failed: %s", where, e ? e->what() : "unknown failure");
}

}  // namespace lumora::shell::gtk

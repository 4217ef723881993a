/*
 * Launches a URI with the desktop's default application on the main thread; a call from another
 * thread posts the launch there and blocks on a future for the result.
 */
#include "shell/gtk/browser_opener.h"

#include <gio/gio.h>

#include <chrono>
#include <future>
#include <memory>

#include "shell/gtk/main_loop.h"

namespace lumora::shell::gtk {
namespace {

Status launch(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "no handler";
    g_clear_error(&error);
    return fail(message);
  }
  return {};
}

}  // namespace

Status open_with_default_handler(const std::string& uri) {
  // Waiting on the main thread would block the very loop that has to run the posted launch.
  if (on_main_thread()) return launch(uri);
  // GIO's launch may touch the display's launch context: do it where GTK lives.
  auto done = std::make_shared<std::promise<Status>>();
  auto answer = done->get_future();
  // Captured by value because the caller may have timed out and returned before this runs; the
  // shared promise then takes a result nobody reads.
  run_on_main([done, uri] {
    try {
      done->set_value(launch(uri));
    } catch (...) {
      done->set_value(fail("the launch failed"));
    }
  });
  // Running out of time does not cancel the launch, so the application may still open after this
  // failure.
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    return fail("the application did not answer");
  }
  return answer.get();
}

}  // namespace lumora::shell::gtk

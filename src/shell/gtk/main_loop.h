#pragma once
// Handing work to the GTK main thread, and the filter every GLib callback
// that runs our code goes through. Worker threads never touch GTK, WebKit or
// JavaScriptCore values; they post a function here instead.

#include <exception>
#include <functional>

namespace lumora::shell::gtk {

// Records the calling thread as the main thread. Call once, before any post.
void mark_main_thread();
bool on_main_thread();

// Runs `fn` on the main thread: at once when called there (what it throws
// reaches the caller), otherwise from the main loop (what it throws is
// reported and dropped). Safe to call from any thread.
void run_on_main(std::function<void()> fn);

// Writes a failure that stopped at a callback's filter to the log.
void report_callback_failure(const char* where, const std::exception* e) noexcept;

// Runs `body` for a GLib callback; nothing it throws unwinds into C code.
template <class F>
void guard_callback(const char* where, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    report_callback_failure(where, &e);
  } catch (...) {
    report_callback_failure(where, nullptr);
  }
}

// Same for a callback that answers GLib a value: `fallback` when `body` throws.
template <class R, class F>
R guard_callback(const char* where, R fallback, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    report_callback_failure(where, &e);
  } catch (...) {
    report_callback_failure(where, nullptr);
  }
  return fallback;
}

}  // namespace lumora::shell::gtk

#pragma once
// Handing work to the GTK main thread. Worker threads never touch GTK,
// WebKit or JavaScriptCore values; they post a function here instead.

#include <functional>

namespace lumora::shell::gtk {

// Records the calling thread as the main thread. Call once, before any post.
void mark_main_thread();
bool on_main_thread();

// Runs `fn` on the main thread: at once when called there, otherwise from
// the main loop. Safe to call from any thread.
void run_on_main(std::function<void()> fn);

}  // namespace lumora::shell::gtk

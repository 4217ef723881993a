#pragma once
// The system's default handler, reachable from worker threads too.

#include <string>

#include "base/result.h"

namespace lumora::shell::gtk {

// Opens `uri` with the default handler on the main thread and, from another
// thread, waits for the outcome (a few seconds at most). Safe to call from
// any thread but the main one's nested loops; failure: GLib's error text.
Status open_with_default_handler(const std::string& uri);

}  // namespace lumora::shell::gtk

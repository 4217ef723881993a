#pragma once
// The system's default browser for commands that run on worker threads.

#include <functional>
#include <string>

#include "base/result.h"

namespace lumora::shell::gtk {

// Opens a web address with the default handler on the main thread and waits
// for the outcome (a few seconds at most). Safe to call from any thread but
// the main one's nested loops; failure: GLib's error text.
std::function<Status(const std::string&)> browser_opener();

}  // namespace lumora::shell::gtk

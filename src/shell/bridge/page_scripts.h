#pragma once
// Script text the shell puts into the page. Values never become code: they
// travel as a JSON string literal and are parsed by JSON.parse in the page.

#include <string>
#include <string_view>

#include "base/json_text.h"

namespace lumora::shell {

// The isolated script world that holds the message handler.
inline constexpr const char* kBridgeWorld = "lumora-bridge";
inline constexpr const char* kHandlerName = "lumora";
inline constexpr const char* kEventName = "lumora:event";

// Runs in the bridge world: takes each call the page posts as a
// "lumora:bridge-call" DOM event ("ID\nCMD\nARGS", the arguments as JSON
// text), hands "CMD\nARGS" to the message handler as a string and passes
// its answer (the value's JSON text, or the message) back unparsed in a
// "lumora:bridge-answer" event.
std::string_view bridge_world_preload();

// Runs in the page's own world before its scripts: defines
// window.webkit.messageHandlers.lumora.postMessage({cmd, args}) → Promise,
// carried by those events to and from the bridge world. Uint8Array
// arguments and byte results travel as binary (see bulk_bytes.h); the page
// receives byte results as Uint8Array.
std::string_view page_world_preload();

// Dispatches CustomEvent("lumora:event", {detail: {event, payload}}) on the
// page's window.
std::string event_dispatch_script(std::string_view event, const json& payload);

}  // namespace lumora::shell

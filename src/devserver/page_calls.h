#pragma once
// The page's own calls over HTTP. A request that names its page (header
// X-Lumora-Client) gets what the webview gives the desktop page: an answer
// that is not ready when the command returns comes later over that page's
// event stream, so the browser's few connections per host never hold a run's
// calls back; and byte arrays travel as binary both ways. Requests without
// the header keep the plain JSON contract.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/dispatcher.h"

namespace lumora::devserver {

inline constexpr const char* kClientHeader = "X-Lumora-Client";
// A call body that carries bytes: the envelope's JSON text, one line break,
// then the bytes its markers {"__lumoraBytes": [offset, length]} point into.
inline constexpr const char* kFramedCallType = "application/x-lumora-call";

struct PageCall {
  std::string cmd;
  json args;
};

// Decodes {"cmd": NAME, "args": {...}}, plain or framed. Byte markers are
// allowed only among the command's byte arguments.
Result<PageCall> decode_call(std::string_view body, bool framed, const Dispatcher& dispatcher);

// The event-stream text of a late answer: {"ticket": N, "ok": true, "value": V}
// or {"ticket": N, "ok": false, "error": MESSAGE}; a byte array V goes as
// {"__lumoraBytes": [numbers]}.
std::string ticket_answer(std::uint64_t ticket, Result<json> result);

}  // namespace lumora::devserver

#pragma once
// Every call from the page goes through one router, whichever transport
// brought it: "plugin:FACILITY|OP" to the facility table, anything else to
// the command table. Synchronous commands answer before invoke returns,
// asynchronous ones from their worker; every call is answered exactly once.

#include <memory>
#include <string_view>

#include "app/dispatcher.h"
#include "shell/bridge/bulk_bytes.h"
#include "shell/facilities/facility_table.h"
#include "shell/platform.h"

namespace lumora::shell {

class Router {
 public:
  // `bulk` holds byte arrays that arrived beside the call (see
  // bulk_bytes.h); null for a transport that has none. All three must
  // outlive the router.
  Router(const Dispatcher& dispatcher, Platform& platform, BulkBytes* bulk = nullptr);
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Routes one call whose arguments are JSON text ("" for none). Call it on
  // the transport's thread (the one the platform expects, see platform.h);
  // when `bulk` is set, that thread alone uses it. `reply` may be called on
  // any thread. Never throws.
  void invoke_text(std::string_view cmd, std::string_view args_text, Reply reply) noexcept;
  // Same, with the arguments already parsed.
  void invoke(std::string_view cmd, json args, Reply reply) noexcept;

 private:
  const Dispatcher& dispatcher_;
  Facilities facilities_;
  BulkBytes* bulk_;
};

}  // namespace lumora::shell

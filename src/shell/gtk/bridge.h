#pragma once
// The page's way in: one script message handler with reply, registered in an
// isolated script world and reached from the page through the preloads of
// bridge/page_scripts.h. Every call is answered exactly once, on the main
// thread: synchronous commands before the handler returns, asynchronous ones
// when their worker hands the result back through the main loop.

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/bridge/bulk_bytes.h"
#include "shell/bridge/router.h"
#include "shell/gtk/gobject_ref.h"

namespace lumora::shell::gtk {


class Bridge {
 public:
  // `router` and `content` outlive the bridge; `bulk` is the router's store.
  Bridge(Router& router, WebKitUserContentManager* content, std::shared_ptr<BulkBytes> bulk);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self) noexcept;

  Router& router_;
  WebKitUserContentManager* content_;  // owned by the shell, outlives this
  std::shared_ptr<BulkBytes> bulk_;  // main thread only
  SignalConnection message_conn_;
};

}  // namespace lumora::shell::gtk

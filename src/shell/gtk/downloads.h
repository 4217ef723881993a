#pragma once
// Files the page hands over as downloads (exports, saved media) go straight
// into the user's download folder under the page's name, never over an
// existing file; the page hears where each one landed, or why it failed.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string_view>

#include "base/json_text.h"
#include "shell/gtk/gobject_ref.h"

namespace lumora::shell::gtk {

class Downloads {
 public:
  using Emit = std::function<void(std::string_view event, const json& payload)>;

  Downloads(WebKitWebContext* context, Emit emit);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

 private:
  struct Pending;
  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) noexcept;
  static gboolean on_decide(WebKitDownload* download, gchar* suggested, gpointer pending) noexcept;
  static void on_created(WebKitDownload*, gchar* destination, gpointer pending) noexcept;
  static void on_failed(WebKitDownload*, GError* error, gpointer pending) noexcept;
  static void on_finished(WebKitDownload*, gpointer pending) noexcept;

  // Downloads may finish after the shell has gone; they hold this weakly.
  std::shared_ptr<Emit> emit_;
  SignalConnection started_conn_;
};

}  // namespace lumora::shell::gtk

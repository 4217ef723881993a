#pragma once
// The main window stays hidden until its page has loaded, so the first frame
// the user sees is the app in its theme rather than an empty view; a page
// that never loads still gets its window after a while. Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/gobject_ref.h"

namespace lumora::shell::gtk {

class FirstShow {
 public:
  // Paints `view` and the window behind it in the default theme's background
  // until the page has its own. Both outlive this; create it before the view
  // starts loading.
  FirstShow(GtkWindow* window, WebKitWebView* view);
  ~FirstShow();
  FirstShow(const FirstShow&) = delete;
  FirstShow& operator=(const FirstShow&) = delete;

  // Presents the window once the page has loaded (or failed to), or after
  // the fallback delay, whichever comes first.
  void show_when_ready();
  // True while the window waits to be shown.
  bool pending() const { return pending_; }

 private:
  void page_loaded();
  void reveal();

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept;
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) noexcept;
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) noexcept;
  static gboolean on_fallback(gpointer self) noexcept;
  static void on_background(GObject* view, GAsyncResult* result, gpointer self) noexcept;

  GtkWindow* window_;
  WebKitWebView* view_;
  bool pending_ = false;
  bool loaded_ = false;
  guint fallback_ = 0;
  Ref<GCancellable> cancel_;
  SignalConnection load_, failed_, terminated_;
};

}  // namespace lumora::shell::gtk

#include "shell/gtk/first_show.h"

#include <utility>

#include "shell/bridge/page_scripts.h"
#include "shell/gtk/main_loop.h"

namespace lumora::shell::gtk {
namespace {

// The dark theme's page background, the theme a first start opens in.
constexpr GdkRGBA kDefaultBackground = {0x12 / 255.0, 0x16 / 255.0, 0x1d / 255.0, 1.0};
constexpr const char* kWindowCss = "window { background-color: #12161d; }";

// Long enough for a cold web process on a busy machine, short enough that a
// broken page still leaves the user a window to close.
constexpr guint kFallbackMs = 5000;

constexpr const char* kPageBackground = "getComputedStyle(document.body).backgroundColor";

}  // namespace

FirstShow::FirstShow(GtkWindow* window, WebKitWebView* view)
    : window_(window), view_(view), cancel_(Ref<GCancellable>::adopt(g_cancellable_new())) {
  webkit_web_view_set_background_color(view_, &kDefaultBackground);
  auto css = Ref<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), kWindowCss, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  load_ = connect(view_, "load-changed", on_load_changed, this);
  failed_ = connect(view_, "load-failed", on_load_failed, this);
  terminated_ = connect(view_, "web-process-terminated", on_terminated, this);
}

FirstShow::~FirstShow() {
  if (fallback_ != 0) g_source_remove(fallback_);
  // A pending evaluation then finishes as cancelled, without touching this.
  g_cancellable_cancel(cancel_.get());
}

void FirstShow::show_when_ready() {
  if (loaded_) return reveal();
  pending_ = true;
  if (fallback_ == 0) fallback_ = g_timeout_add(kFallbackMs, on_fallback, this);
}

void FirstShow::reveal() {
  if (fallback_ != 0) g_source_remove(std::exchange(fallback_, 0));
  if (!std::exchange(pending_, false)) return;
  gtk_window_present(window_);
}

void FirstShow::page_loaded() {
  loaded_ = true;
  load_.disconnect();
  failed_.disconnect();
  terminated_.disconnect();
  if (pending_) reveal();
}

void FirstShow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
  guard_callback("first show load", [&] {
    auto* self = static_cast<FirstShow*>(data);
    if (event != WEBKIT_LOAD_FINISHED) return;
    self->load_.disconnect();
    // The page's own background (the user's theme) replaces the default
    // before the window shows, so a light theme opens light.
    webkit_web_view_evaluate_javascript(view, kPageBackground, -1, kBridgeWorld, nullptr, self->cancel_.get(),
                                        on_background, self);
  });
}

void FirstShow::on_background(GObject* view, GAsyncResult* result, gpointer data) noexcept {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;  // `data` may be gone
  }
  if (error) g_error_free(error);
  guard_callback("first show background", [&] {
    auto* self = static_cast<FirstShow*>(data);
    if (value && jsc_value_is_string(value)) {
      gchar* text = jsc_value_to_string(value);
      GdkRGBA color;
      // A transparent body leaves the default showing through.
      if (gdk_rgba_parse(&color, text) && color.alpha == 1.0) webkit_web_view_set_background_color(self->view_, &color);
      g_free(text);
    }
    self->page_loaded();
  });
  if (value) g_object_unref(value);
}

gboolean FirstShow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) noexcept {
  guard_callback("first show load failed", [&] { static_cast<FirstShow*>(data)->page_loaded(); });
  return FALSE;  // WebKit shows its error page
}

void FirstShow::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) noexcept {
  guard_callback("first show terminated", [&] { static_cast<FirstShow*>(data)->page_loaded(); });
}

gboolean FirstShow::on_fallback(gpointer data) noexcept {
  guard_callback("first show fallback", [&] {
    auto* self = static_cast<FirstShow*>(data);
    self->fallback_ = 0;
    self->reveal();
  });
  return G_SOURCE_REMOVE;
}

}  // namespace lumora::shell::gtk

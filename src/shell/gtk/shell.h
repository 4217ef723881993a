#pragma once
// The GTK/WebKitGTK application: one window "main" holding the webview, the
// menu bar, the tray icon and the bridge. Everything here runs on the GTK
// main thread unless a comment says otherwise.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.h"
#include "base/result.h"
#include "shell/bridge/bulk_bytes.h"
#include "shell/bridge/router.h"
#include "shell/gtk/gobject_ref.h"

namespace lumora::shell::gtk {

class Bridge;
class Downloads;
class FirstShow;
class GtkPlatform;
class Tray;
class WindowChrome;
class WindowGeometry;

// Added by a restart to the new process's arguments.
inline constexpr const char* kRelaunchedFlag = "--relaunched";

struct ShellOptions {
  bool automation = false;  // WebDriver drives the view (test builds only)
  // The arguments this process was started with (without the program name);
  // a restart passes them on.
  std::vector<std::string> arguments;
};

class Shell {
 public:
  Shell(std::shared_ptr<AppState> state, ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates the window on the embedded front end, the menu and the tray.
  Status start();
  // Runs the main loop until quit(); returns the exit status.
  int run();
  // Saves the window state and leaves the main loop with `status`.
  void quit(int status);
  // A close from the window manager or the web view: the page hears
  // "app:close-requested" and closes the window itself once it has sent
  // what it still holds; after a grace period, or a second request, the app
  // leaves anyway.
  void request_close();

  void show_main_window();
  // Sends an event to the page; failures are ignored.
  void emit(std::string_view event, const json& payload);
  void on_app_menu_event(std::string_view id);

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  const Dispatcher& dispatcher() const { return dispatcher_; }
  AppState& state() const { return dispatcher_.state(); }
  const std::filesystem::path& program() const { return program_; }
  const std::vector<std::string>& arguments() const { return options_.arguments; }
  WindowGeometry& geometry() const { return *geometry_; }
  WindowChrome& chrome() const { return *chrome_; }
  void save_window_state();

 private:
  Status create_web_context();
  Status create_window();
  void create_view();

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static void on_view_close(WebKitWebView*, gpointer self) noexcept;
  static gboolean on_close_grace(gpointer self) noexcept;
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self) noexcept;
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self) noexcept;
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self) noexcept;

  Dispatcher dispatcher_;
  ShellOptions options_;
  std::filesystem::path program_;
  int exit_status_ = 0;
  bool quitting_ = false;
  guint close_grace_ = 0;  // the pending grace timeout of a close request

  std::shared_ptr<BulkBytes> bulk_;
  Ref<WebKitWebContext> context_;
  Ref<WebKitUserContentManager> content_;
  GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;  // owned by window_
  std::unique_ptr<GtkPlatform> platform_;
  std::unique_ptr<Router> router_;  // uses platform_ and bulk_
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<Downloads> downloads_;
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<WindowGeometry> geometry_;
  std::unique_ptr<WindowChrome> chrome_;
  std::unique_ptr<FirstShow> first_show_;
  SignalConnection delete_conn_, close_conn_, policy_conn_, automation_conn_;
};

}  // namespace lumora::shell::gtk

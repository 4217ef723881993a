#include "shell/gtk/shell.h"

#include "commands/command_table.h"
#include "base/data_dir.h"
#include "shell/bridge/page_scripts.h"
#include "shell/facilities/facility_call.h"
#include "shell/gtk/bridge.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/first_show.h"
#include "shell/gtk/icon.h"
#include "shell/gtk/main_loop.h"
#include "shell/gtk/menu.h"
#include "shell/gtk/platform.h"
#include "shell/gtk/schemes.h"
#include "shell/gtk/tray.h"
#include "shell/gtk/window_chrome.h"
#include "shell/gtk/window_geometry.h"
#include "shell/identity.h"
#include "shell/updater/installer.h"
#include "shell/window_state/window_state.h"

namespace lumora::shell::gtk {
namespace {

void open_external(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) g_clear_error(&error);
}

bool is_app_uri(std::string_view uri) {
  constexpr std::string_view kPrefix = "app://localhost/";
  return uri.substr(0, kPrefix.size()) == kPrefix;
}

// Files the page builds in memory (exports) leave it as blob: or data: addresses.
bool is_page_file_uri(std::string_view uri) {
  constexpr std::string_view kBlob = "blob:app://localhost/";
  constexpr std::string_view kData = "data:";
  return uri.substr(0, kBlob.size()) == kBlob || uri.substr(0, kData.size()) == kData;
}

void add_preload(WebKitUserContentManager* content, std::string_view source, const char* world) {
  static const gchar* const kAllow[] = {"app://*/*", nullptr};
  const std::string text(source);
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, kAllow, nullptr)
            : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kAllow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

gboolean decide_navigation(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri ? uri : "";
  // Such an address is only ever saved, never shown: the page cannot navigate away through it.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_file_uri(target) && view &&
      is_app_uri(webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "")) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(target)) {
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    const bool modified = modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    if (!modified || webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
  }
  // Links opened in a new window, or clicked with Ctrl or Shift, go to the
  // system's handler when they are web, mail or phone addresses.
  const bool link = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                    (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                     (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  if (link && !is_app_uri(target) && check_openable_url(target)) open_external(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

Shell::Shell(std::shared_ptr<AppState> state, ShellOptions options)
    : dispatcher_(state, command_table()), options_(std::move(options)), bulk_(std::make_shared<BulkBytes>()) {
  auto program = updater::running_program();
  program_ = program ? *program : std::filesystem::path(kProductName);
  platform_ = std::make_unique<GtkPlatform>(*this, state);
  state->opener = platform_.get();
  // Calls end on worker threads; the page is reached from the main loop only.
  state->events.attach([this](std::string_view name, const json& payload) {
    run_on_main([this, name = std::string(name), payload] { emit(name, payload); });
  });
  router_ = std::make_unique<Router>(dispatcher_, *platform_, bulk_.get());
}

Shell::~Shell() {
  // Calls may still be waiting on worker threads; their events stop here.
  dispatcher_.state().events.detach();
  if (close_grace_ != 0) g_source_remove(close_grace_);
  tray_.reset();
  downloads_.reset();
  bridge_.reset();
  geometry_.reset();
  first_show_.reset();
  chrome_.reset();
  delete_conn_.disconnect();
  close_conn_.disconnect();
  policy_conn_.disconnect();
  automation_conn_.disconnect();
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  router_.reset();
  platform_.reset();
}

Status Shell::create_web_context() {
  const auto& dir = state().data_dir;
  const auto webview_dir = dir / "webview";
  gchar* cache = g_build_filename(g_get_user_cache_dir(), kProductName, "webview", nullptr);
  auto manager = Ref<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", webview_dir.c_str(), "base-cache-directory", cache, nullptr));
  g_free(cache);
  context_ = Ref<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_spell_checking_enabled(context_.get(), FALSE);

  auto downloads = downloads_dir(dir);
  if (!downloads) return std::move(downloads).take_error();
  register_schemes(context_.get(), *downloads, bulk_, state().settings.cloudApiBase);
  downloads_ = std::make_unique<Downloads>(context_.get(),
                                           [this](std::string_view event, const json& payload) { emit(event, payload); });

#if LUMORA_ALLOW_AUTOMATION
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    automation_conn_ = connect(context_.get(), "automation-started", on_automation_started, this);
  }
#endif
  return {};
}

void Shell::create_view() {
  content_ = Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  add_preload(content_.get(), bridge_world_preload(), kBridgeWorld);
  add_preload(content_.get(), page_world_preload(), nullptr);
  bridge_ = std::make_unique<Bridge>(*router_, content_.get(), bulk_);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                       content_.get(), "is-controlled-by-automation",
                                       static_cast<gboolean>(options_.automation), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, options_.automation);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.automation);
  policy_conn_ = connect(view_, "decide-policy", on_decide_policy, this);
  close_conn_ = connect(view_, "close", on_view_close, this);
}

Status Shell::create_window() {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, kWindowTitle);
  gtk_window_set_role(window_, kMainWindowLabel);
  gtk_window_set_resizable(window_, TRUE);
  auto icon = default_window_icon();
  if (!icon) return std::move(icon).take_error();
  gtk_window_set_default_icon(icon->get());
  gtk_window_set_icon(window_, icon->get());

  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(window_, accel);
  auto menu = build_app_menu(*this, accel);
  g_object_unref(accel);  // the window holds it
  if (!menu) return std::move(menu).take_error();

  create_view();
  first_show_ = std::make_unique<FirstShow>(window_, view_);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), *menu, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  chrome_ = std::make_unique<WindowChrome>(window_, GTK_WIDGET(view_), *menu);
  gtk_container_add(GTK_CONTAINER(window_), box);
  delete_conn_ = connect(window_, "delete-event", on_delete, this);

  geometry_ = std::make_unique<WindowGeometry>(window_, state().data_dir / kWindowStateFile,
                                               [this](bool maximized) { emit("window:maximized", maximized); });
  return {};
}

Status Shell::start() {
  LU_TRY(create_web_context());
  LU_TRY(create_window());
  // The web process starts while the tray is built.
  webkit_web_view_load_uri(view_, kAppEntry);
  tray_ = std::make_unique<Tray>(*this);
  gchar* icon_dir = g_build_filename(g_get_user_runtime_dir(), kProductName, nullptr);
  Status tray = tray_->create(icon_dir);
  g_free(icon_dir);
  LU_TRY(tray);

  const bool visible = geometry_->restore();
  gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(window_)));
  chrome_->hide_menu_bar();
  if (visible) first_show_->show_when_ready();
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

int Shell::run() {
  gtk_main();
  return exit_status_;
}

void Shell::save_window_state() {
  if (geometry_) geometry_->save(first_show_ && first_show_->pending());
}

void Shell::quit(int status) {
  if (quitting_) return;
  quitting_ = true;
  exit_status_ = status;
  save_window_state();
  gtk_main_quit();
}

void Shell::show_main_window() {
  if (!window_) return;
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_deiconify(window_);
  gtk_window_present(window_);
}

void Shell::emit(std::string_view event, const json& payload) {
  if (!view_) return;
  const std::string script = event_dispatch_script(event, payload);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void Shell::on_app_menu_event(std::string_view id) {
  if (id == "open-data-folder") {
    dispatcher_.invoke("open_data_folder", json::object(), [](Result<json>) {});
  } else if (id == "settings") {
    emit("app:open-settings", nullptr);
  }
}

gboolean Shell::on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept {
  guard_callback("window close", [self] { static_cast<Shell*>(self)->request_close(); });
  return TRUE;  // the window goes with the shell
}

void Shell::on_view_close(WebKitWebView*, gpointer self) noexcept {
  guard_callback("view close", [self] { static_cast<Shell*>(self)->request_close(); });
}

gboolean Shell::on_close_grace(gpointer self) noexcept {
  guard_callback("close grace", [self] {
    auto* shell = static_cast<Shell*>(self);
    shell->close_grace_ = 0;
    shell->quit(0);
  });
  return G_SOURCE_REMOVE;
}

void Shell::request_close() {
  if (quitting_) return;
  if (close_grace_ != 0) return quit(0);
  // Long enough for one batch of usage events over a slow network.
  constexpr guint kCloseGraceMs = 3000;
  close_grace_ = g_timeout_add(kCloseGraceMs, on_close_grace, this);
  emit("app:close-requested", nullptr);
}

gboolean Shell::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) noexcept {
  bool decided = false;
  const gboolean handled = guard_callback("navigation policy", FALSE, [&] {
    const gboolean h = decide_navigation(view, decision, type);
    decided = true;
    return h;
  });
  if (decided) return handled;
  // A failure refuses the navigation: the page must not leave the app.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) noexcept {
  // Only GLib calls here; nothing can throw.
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_application_info_set_version(info, 1, 0, 6);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* Shell::on_automation_create_view(WebKitAutomationSession*, gpointer self) noexcept {
  return static_cast<Shell*>(self)->view_;
}

}  // namespace lumora::shell::gtk

/*
 * Carries out the page's platform requests on the shell's GTK window. Window operations are picked
 * by name and answer at once in JSON, while dialogs and the updater are handed the Reply to answer
 * through. Checking for and installing an update work on one shared slot, made in the constructor.
 * Restarting starts the successor first and quits only once that has worked.
 */
#include "shell/gtk/platform.h"

#include <webkit2/webkit2.h>

#include "shell/facilities/asset_scope.h"
#include "shell/gtk/browser_opener.h"
#include "shell/gtk/dialogs.h"
#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/shell.h"
#include "shell/gtk/window_chrome.h"
#include "shell/gtk/updater_facility.h"
#include "shell/gtk/window_geometry.h"

namespace lumora::shell::gtk {
namespace {

// GTK measures in logical pixels and the page is answered in device pixels: 800 x 600 at scale 2
// gives 1600 x 1200.
json size_of(int w, int h, int scale) { return {{"width", w * scale}, {"height", h * scale}}; }
json position_of(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

}  // namespace

GtkPlatform::GtkPlatform(Shell& shell, std::shared_ptr<AppState> state)
    : shell_(shell), state_(std::move(state)), updater_(make_updater_slot()) {}

GtkPlatform::~GtkPlatform() = default;

Result<json> GtkPlatform::set_decorations(bool decorated) {
  shell_.chrome().set_decorated(decorated);
  return json(nullptr);
}

Result<json> GtkPlatform::window(std::string_view op) {
  GtkWindow* w = shell_.window();
  WindowGeometry& g = shell_.geometry();
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  // Each branch returns, so an unknown name falls past them all to the failure at the end. A null
  // answer means done, with nothing to report.
  if (op == "minimize") {
    gtk_window_iconify(w);
    return json(nullptr);
  }
  if (op == "toggle_maximize") {
    if (gtk_window_is_maximized(w))
      gtk_window_unmaximize(w);
    else
      gtk_window_maximize(w);
    return json(nullptr);
  }
  if (op == "start_dragging") {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return fail("No pointer to drag with");
    // A click that is over by now is not a drag: a move started without the
    // button held would keep the pointer until the next click, which then
    // never reaches the page (the second click of a double click).
    GdkModifierType buttons = GdkModifierType(0);
    gdk_device_get_state(pointer, gtk_widget_get_window(GTK_WIDGET(w)), nullptr, &buttons);
    // A click that has ended is answered as success, so the page sees no error for it.
    if (!(buttons & GDK_BUTTON1_MASK)) return json(nullptr);
    int x = 0, y = 0;
    // The drag needs the pointer in root window coordinates, which is what this call gives. Button
    // 1 below is the one just tested as held.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    return json(nullptr);
  }
  if (op == "is_maximized") return json(static_cast<bool>(gtk_window_is_maximized(w)));
  if (op == "is_fullscreen") return json(g.is_fullscreen());
  if (op == "is_minimized") return json(g.is_minimized());
  if (op == "is_focused") return json(static_cast<bool>(gtk_window_is_active(w)));
  if (op == "is_visible") return json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w))));
  if (op == "is_decorated") return json(static_cast<bool>(gtk_window_get_decorated(w)));
  if (op == "is_resizable") return json(static_cast<bool>(gtk_window_get_resizable(w)));
  if (op == "scale_factor") return json(scale);
  // GTK returns null for a window with no title, which must not reach the JSON string constructor.
  if (op == "title") return json(gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
  // Both names get the same figures, as do the two position names below.
  if (op == "inner_size" || op == "outer_size") {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    return size_of(width, height, scale);
  }
  if (op == "inner_position" || op == "outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    return position_of(x, y, scale);
  }
  if (op == "theme") {
    gboolean dark = FALSE;
    // Answers from GTK's dark preference flag alone, not from the theme the page has chosen.
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return json(dark ? "dark" : "light");
  }
  return fail("command plugin:window|" + std::string(op) + " not found");
}

void GtkPlatform::file_dialog(bool save, const OpenDialogOptions& options, Reply reply) {
  show_file_dialog(shell_.window(), save, options, reply);
}

void GtkPlatform::message_dialog(std::string_view op, const MessageDialogOptions& options, Reply reply) {
  show_message_dialog(shell_.window(), op, options, reply);
}

Status GtkPlatform::open_url(const std::string& url) { return open_with_default_handler(url); }

Status GtkPlatform::open_folder(const std::filesystem::path& folder) {
  auto file = Ref<GFile>::adopt(g_file_new_for_path(folder.c_str()));
  gchar* uri = g_file_get_uri(file.get());
  Status launched = open_with_default_handler(uri);
  g_free(uri);
  return launched;
}

std::string GtkPlatform::asset_address(std::string_view encoded_path) {
  // The path is joined as it stands, so it must come already encoded and with its leading slash:
  // "/a%20b" ends up as "://localhost/a%20b" after the scheme.
  return std::string(kAssetScheme) + "://localhost" + std::string(encoded_path);
}

void GtkPlatform::exit(int code) { shell_.quit(code); }

Status GtkPlatform::restart() {
  // The same invocation again (a test build keeps its settings file), marked
  // so the new process waits for this one to let go of the data directory.
  std::vector<std::string> args{shell_.program().string()};
  // Dropping the old flag before adding it again keeps it single however many restarts follow one
  // another.
  for (const auto& a : shell_.arguments())
    if (a != kRelaunchedFlag) args.push_back(a);
  args.emplace_back(kRelaunchedFlag);
  std::vector<gchar*> argv;
  // Taken only when `args` is complete, because a later push_back could move the strings and leave
  // these pointers dangling.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    std::string message = std::string("Could not restart: ") + (error ? error->message : "spawn failed");
    g_clear_error(&error);
    return fail(message);
  }
  // Reached only after a successful spawn; on failure this instance keeps running and the page
  // gets the message.
  shell_.quit(0);
  return {};
}

void GtkPlatform::emit(std::string_view event, const json& payload) { shell_.emit(event, payload); }

void GtkPlatform::check_update(Reply reply) { updater_check(updater_, state_, reply); }

void GtkPlatform::install_update(Reply reply) { updater_install(updater_, state_, shell_.program(), reply); }

// These functions report the WebKit library loaded at run time, which can be newer than the
// headers used to build.
std::string GtkPlatform::engine_version() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

void GtkPlatform::save_window_state() { shell_.save_window_state(); }

void GtkPlatform::restore_window_state() { shell_.geometry().restore(); }

}  // namespace lumora::shell::gtk

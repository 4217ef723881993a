/*
 * Carries out the page's facility calls against the GTK shell. A call first passes the permission
 * check and is then routed by facility to a helper that tests the op name. Most helpers return a
 * result that is sent back at once, while dialogs and the updater take the reply itself and answer
 * later. A permitted op that no branch handles still ends in the "not found" error, and exceptions
 * become error replies because the entry point is noexcept. The helpers touch GTK widgets
 * directly, so calls belong on the main thread.
 */
#include "shell/gtk/facilities.h"

#include <webkit2/webkit2.h>

#include "base/data_dir.h"
#include "shell/facilities/asset_scope.h"
#include "shell/gtk/dialogs.h"
#include "shell/gtk/shell.h"
#include "shell/gtk/updater_facility.h"
#include "shell/gtk/window_chrome.h"
#include "shell/gtk/window_geometry.h"
#include "shell/identity.h"
#include "shell/window_state/window_state.h"

namespace lumora::shell::gtk {
namespace {

Error not_found(std::string_view cmd) { return fail("command " + std::string(cmd) + " not found"); }

// GTK reports sizes and positions in logical pixels and the page is given device pixels: 800 by
// 600 at scale 2 becomes 1600 by 1200.
json size_of(int w, int h, int scale) { return {{"width", w * scale}, {"height", h * scale}}; }
json position_of(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

}  // namespace

// One updater slot is made for the lifetime of this object and handed to both check and install,
// so the two work on the same one.
Facilities::Facilities(Shell& shell, std::shared_ptr<AppState> state)
    : shell_(shell), state_(std::move(state)), updater_(make_updater_slot()) {}

Facilities::~Facilities() = default;

void Facilities::invoke(std::string_view cmd, const FacilityName& name, const json& args,
                        const Reply& reply) noexcept {
  try {
    // Comes before any routing, so a refused call has no side effect and its arguments are not
    // even looked at.
    if (auto allowed = check_permission(cmd, name); !allowed) return reply(std::move(allowed).take_error());
    const std::string& f = name.facility;
    const std::string& op = name.op;
    // Taken out ahead of the general window branch because window_op receives no arguments; there
    // this op would end as not found.
    if (f == "window" && op == "set_decorations") return reply(set_decorations(cmd, args));
    if (f == "window") return reply(window_op(cmd, op));
    if (f == "event") return reply(event_op(cmd, op, args));
    if (f == "app") return reply(app_op(cmd, op));
    if (f == "process") return reply(process_op(op, args));
    if (f == "opener") return reply(opener_op(cmd, op, args));
    // The reply is handed on instead of a result, since the user's answer comes long after this
    // function has returned.
    if (f == "dialog") return dialog_op(cmd, op, args, reply);
    if (f == "updater") return updater_op(cmd, op, reply);
    // The op is not tested here because the permission table grants asset a single one,
    // convert_file_src. A second asset op would need its own branch.
    if (f == "asset") {
      auto path = string_arg(cmd, args, "path");
      if (!path) return reply(std::move(path).take_error());
      // The downloads folder is the scope the path is checked against; a failure to find the
      // folder or to build the URL goes back to the page as the error.
      auto downloads = downloads_dir(shell_.state().data_dir);
      if (!downloads) return reply(std::move(downloads).take_error());
      auto url = asset_url_for(*path, *downloads);
      if (!url) return reply(std::move(url).take_error());
      return reply(json(*url));
    }
    // An op that matches none of these falls out of the block to the not-found reply below.
    if (f == "window_state") {
      if (op == "filename") return reply(json(kWindowStateFile));
      if (op == "save_window_state") {
        shell_.save_window_state();
        return reply(json(nullptr));
      }
      if (op == "restore_state") {
        shell_.geometry().restore();
        return reply(json(nullptr));
      }
    }
    reply(not_found(cmd));
  } catch (const std::exception& e) {
    reply(fail(std::string(cmd) + " failed: " + e.what()));
  } catch (...) {
    reply(fail(std::string(cmd) + " failed"));
  }
}

Result<json> Facilities::window_op(std::string_view cmd, const std::string& op) {
  GtkWindow* w = shell_.window();
  WindowGeometry& g = shell_.geometry();
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  if (op == "minimize") {
    gtk_window_iconify(w);
    return json(nullptr);
  }
  if (op == "toggle_maximize" || op == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(w))
      gtk_window_unmaximize(w);
    else
      gtk_window_maximize(w);
    return json(nullptr);
  }
  // Closing the only window means ending the program, so this goes through the shell's quit with
  // exit code 0.
  if (op == "close") {
    shell_.quit(0);
    return json(nullptr);
  }
  if (op == "start_dragging") {
    // The drag needs the pointer device for two things: whether the button is still down, and
    // where the pointer is now.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return fail("No pointer to drag with");
    // A click that is over by now is not a drag: a move started without the
    // button held would keep the pointer until the next click, which then
    // never reaches the page (the second click of a double click).
    GdkModifierType buttons = GdkModifierType(0);
    gdk_device_get_state(pointer, gtk_widget_get_window(GTK_WIDGET(w)), nullptr, &buttons);
    if (!(buttons & GDK_BUTTON1_MASK)) return json(nullptr);
    // Without a window argument the position is in root coordinates, which is what the move drag
    // expects. The button passed is 1, the same one whose mask was just tested.
    int x = 0, y = 0;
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
  // Fixed answers, not read from the window.
  if (op == "is_maximizable" || op == "is_minimizable" || op == "is_closable" || op == "is_enabled")
    return json(true);
  if (op == "is_always_on_top") return json(false);
  if (op == "scale_factor") return json(scale);
  // GTK returns null for a window without a title, and a JSON string cannot be built from a null
  // pointer.
  if (op == "title") return json(gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
  if (op == "get_all_windows") return json::array({kMainWindowLabel});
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
    // Has to be a gboolean: g_object_get writes a full int through the pointer, which would
    // overrun a C++ bool.
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return json(dark ? "dark" : "light");
  }
  return not_found(cmd);
}

// The page's "Use the system title bar" setting: native title bar and borders
// on, or the page's header as the title bar.
Result<json> Facilities::set_decorations(std::string_view cmd, const json& args) {
  // Arguments that are not an object give the end iterator, so they share one refusal with a
  // missing key. The value is not converted: 1 or "true" is refused too.
  auto it = args.is_object() ? args.find("decorations") : args.end();
  if (it == args.end() || !it->is_boolean()) return fail(std::string(cmd) + ": decorations must be a boolean");
  shell_.chrome().set_decorated(it->get<bool>());
  return json(nullptr);
}

Result<json> Facilities::event_op(std::string_view cmd, const std::string& op, const json& args) {
  // The page hears every event through one window listener; these calls keep
  // the listen/unlisten/emit vocabulary for it.
  if (op == "listen") {
    // Only checks that an event name was given; the name itself is not stored. The id is a fresh
    // number for the page to hold, and unlisten has nothing to undo.
    LU_TRY(string_arg(cmd, args, "event"));
    return json(next_listener_id_++);
  }
  if (op == "unlisten") return json(nullptr);
  if (op == "emit" || op == "emit_to") {
    auto event = string_arg(cmd, args, "event");
    if (!event) return std::move(event).take_error();
    // "emit_to" does the same as "emit", and a target in the arguments is not read. The key is
    // tested first because indexing a const object with a missing key is undefined; without a
    // payload the event carries null.
    shell_.emit(*event, args.is_object() && args.contains("payload") ? args["payload"] : json(nullptr));
    return json(nullptr);
  }
  return not_found(cmd);
}

Result<json> Facilities::app_op(std::string_view cmd, const std::string& op) {
  if (op == "version") return json(kVersion);
  if (op == "name") return json(kProductName);
  if (op == "identifier") return json(kIdentifier);
  if (op == "shell_version") {
    // These functions report the WebKit library loaded at run time, which can be newer than the
    // one the program was built with.
    return json(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
                "." + std::to_string(webkit_get_micro_version()));
  }
  if (op == "bundle_type") return json(nullptr);
  return not_found(cmd);
}

Result<json> Facilities::process_op(const std::string& op, const json& args) {
  if (op == "exit") {
    int code = 0;
    // Anything but an integer is ignored and leaves the code at 0: 3 exits with 3, while "3" or
    // 3.5 exits with 0.
    if (args.is_object() && args.contains("code") && args["code"].is_number_integer())
      code = args["code"].get<int>();
    // The page's reply is sent by invoke after this returns, so quit must come back to its caller
    // for the call to be answered.
    shell_.quit(code);
    return json(nullptr);
  }
  // restart
  const std::string program = shell_.program().string();
  // GLib wants a null-terminated, non-const array. `program` is a named local so that its
  // characters stay valid during the spawn; the new process gets no further arguments.
  gchar* argv[] = {const_cast<gchar*>(program.c_str()), nullptr};
  GError* error = nullptr;
  // The new process is started before this one quits, so a failed spawn leaves the running program
  // in place and the page gets the error.
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    std::string message = std::string("Could not restart: ") + (error ? error->message : "spawn failed");
    g_clear_error(&error);
    return fail(message);
  }
  shell_.quit(0);
  return json(nullptr);
}

Result<json> Facilities::opener_op(std::string_view cmd, const std::string& op, const json& args) {
  std::string uri;
  if (op == "open_url") {
    auto url = string_arg(cmd, args, "url");
    if (!url) return std::move(url).take_error();
    // The URL has to pass this check before it reaches the launcher; a refusal returns from here
    // with its own error text.
    LU_TRY(check_openable_url(*url));
    uri = *url;
  } else if (op == "reveal_item_in_dir") {
    auto path = string_arg(cmd, args, "path");
    if (!path) return std::move(path).take_error();
    std::filesystem::path p(*path);
    // GIO would resolve a relative path against the process's working directory, which the page
    // does not know.
    if (!p.is_absolute()) return fail("The path must be absolute");
    auto file = Ref<GFile>::adopt(g_file_new_for_path(p.parent_path().c_str()));
    gchar* folder_uri = g_file_get_uri(file.get());
    uri = folder_uri;
    g_free(folder_uri);
  } else {
    return not_found(cmd);
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string message = std::string("Could not open: ") + (error ? error->message : "no handler");
    g_clear_error(&error);
    return fail(message);
  }
  return json(nullptr);
}

void Facilities::dialog_op(std::string_view cmd, const std::string& op, const json& args, const Reply& reply) {
  // Options that do not decode are answered at once and no dialog appears; otherwise the dialog
  // function takes over the duty to reply.
  if (op == "open" || op == "save") {
    auto options = decode_open_dialog(args);
    if (!options) return reply(std::move(options).take_error());
    return show_file_dialog(shell_.window(), op == "save", *options, reply);
  }
  if (op == "message" || op == "ask" || op == "confirm") {
    auto options = decode_message_dialog(cmd, args);
    if (!options) return reply(std::move(options).take_error());
    return show_message_dialog(shell_.window(), op, *options, reply);
  }
  reply(not_found(cmd));
}

void Facilities::updater_op(std::string_view cmd, const std::string& op, const Reply& reply) {
  // Both calls get the shared slot and the application state along with the reply; installing also
  // gets the program's path, the same one that restart launches.
  if (op == "check") return updater_check(updater_, state_, reply);
  if (op == "download_and_install") return updater_install(updater_, state_, shell_.program(), reply);
  reply(not_found(cmd));
}

}  // namespace lumora::shell::gtk

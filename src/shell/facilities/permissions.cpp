/*
 * Decides whether a page call may go ahead by looking up its facility and operation in one fixed
 * table, built on first use and only read afterwards. The lookup compares names exactly, case
 * included, and refuses whatever it does not find, so adding a name to the table is what opens an
 * operation. One asset operation is granted in code beside the table, and the count of granted
 * operations therefore leaves it out.
 */
#include "shell/facilities/permissions.h"

#include <array>
#include <vector>

namespace lumora::shell {
namespace {

// The views point at string literals, which live as long as the program; a name built at run time
// would dangle here.
struct Grant {
  std::string_view facility;
  std::vector<std::string_view> ops;
};

// The configuration's list, in its own order. Window operations are queries
// except the last six, which the page's window controls, drag area and its
// "Use the system title bar" setting use.
const std::array<Grant, 14>& grants() {
  // Initialized once even if several threads make the first call together. The array size has to
  // follow the list: a fifteenth entry does not compile while the type says 14.
  static const std::array<Grant, 14> kGrants = {{
      {"app", {"bundle_type", "identifier", "name", "version", "shell_version", "register_listener",
               "remove_listener"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu", {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
                "create_default", "set_as_app_menu", "set_as_window_menu", "set_as_help_menu",
                "set_as_windows_menu", "text", "set_text", "set_enabled", "is_enabled", "set_checked",
                "is_checked", "set_accelerator", "set_icon"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path", {"resolve", "resolve_directory", "normalize", "join", "dirname", "extname", "basename",
                "is_absolute"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                "set_visible"}},
      {"updater", {"check", "download", "install", "download_and_install"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "toggle_devtools"}},
      {"window_state", {"filename", "save_window_state", "restore_state"}},
      {"window", {"get_all_windows", "title", "theme", "scale_factor", "inner_position", "outer_position",
                  "inner_size", "outer_size", "current_monitor", "primary_monitor", "available_monitors",
                  "monitor_from_point", "cursor_position", "is_fullscreen", "is_minimized", "is_maximized",
                  "is_focused", "is_decorated", "is_resizable", "is_maximizable", "is_minimizable",
                  "is_closable", "is_visible", "is_enabled", "is_always_on_top", "toggle_maximize",
                  "internal_toggle_maximize", "minimize", "close", "start_dragging", "set_decorations"}},
  }};
  return kGrants;
}

}  // namespace

bool is_granted(std::string_view facility, std::string_view op) {
  // Address conversion for the asset protocol follows from its scope.
  if (facility == "asset" && op == "convert_file_src") return true;
  for (const auto& g : grants()) {
    // The search goes on after a matching facility, so a second entry with the same name would add
    // to the first. An op counts only under its own facility: "close" is granted for window and
    // resources, but process with "close" is false.
    if (g.facility != facility) continue;
    for (auto o : g.ops)
      if (o == op) return true;
  }
  return false;
}

std::size_t granted_count() {
  std::size_t n = 0;
  // Adds up list lengths: app's 7, dialog's 5 and event's 4 make 16 after three entries. A name
  // listed twice would count twice.
  for (const auto& g : grants()) n += g.ops.size();
  return n;
}

}  // namespace lumora::shell

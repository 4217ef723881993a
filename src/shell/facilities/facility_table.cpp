#include "shell/facilities/facility_table.h"

#include "base/data_dir.h"
#include "shell/bridge/answer_once.h"
#include "shell/facilities/asset_scope.h"
#include "shell/identity.h"
#include "shell/window_state/window_state.h"

namespace lumora::shell {

struct Facilities::Call {
  std::string_view cmd;
  const std::string& op;
  const json& args;
  const AnswerOnce& reply;
};

namespace {

Error not_found(std::string_view cmd) { return fail("command " + std::string(cmd) + " not found"); }

// Window operations the platform answers; the rest of the granted ones are
// either the same everywhere (below) or not offered.
constexpr std::string_view kPlatformWindowOps[] = {
    "minimize",     "toggle_maximize", "start_dragging", "is_maximized", "is_fullscreen", "is_minimized",
    "is_focused",   "is_visible",      "is_decorated",   "is_resizable", "scale_factor",  "title",
    "inner_size",   "outer_size",      "inner_position", "outer_position", "theme"};

bool is_platform_window_op(std::string_view op) {
  for (auto known : kPlatformWindowOps)
    if (known == op) return true;
  return false;
}

}  // namespace

// Sorted by facility name only for reading; lookups scan it.
const Facilities::Entry Facilities::kTable[] = {
    {"app", &Facilities::app},         {"asset", &Facilities::asset},       {"dialog", &Facilities::dialog},
    {"event", &Facilities::event},     {"opener", &Facilities::opener},     {"process", &Facilities::process},
    {"updater", &Facilities::updater}, {"window", &Facilities::window},     {"window_state", &Facilities::window_state},
};

Facilities::Facilities(Platform& platform, std::filesystem::path data_dir)
    : platform_(platform), data_dir_(std::move(data_dir)) {}

void Facilities::invoke(std::string_view cmd, const FacilityName& name, const json& args, Reply reply) noexcept {
  try {
    const AnswerOnce answer(std::move(reply), std::string(cmd) + " was dropped without an answer");
    try {
      if (auto allowed = check_permission(cmd, name); !allowed) {
        answer(std::move(allowed).take_error());
        return;
      }
      const Call call{cmd, name.op, args, answer};
      for (const auto& entry : kTable) {
        if (entry.facility == name.facility) {
          (this->*entry.handler)(call);
          return;
        }
      }
      answer(not_found(cmd));
    } catch (const std::exception& e) {
      answer(fail(std::string(cmd) + " failed: " + e.what()));
    } catch (...) {
      answer(fail(std::string(cmd) + " failed"));
    }
  } catch (...) {
    // Only building the answer itself can get here; the reply went with it.
  }
}

void Facilities::app(const Call& call) {
  const std::string& op = call.op;
  if (op == "version") return void(call.reply(json(kVersion)));
  if (op == "name") return void(call.reply(json(kProductName)));
  if (op == "identifier") return void(call.reply(json(kIdentifier)));
  if (op == "bundle_type") return void(call.reply(json(nullptr)));
  if (op == "shell_version") return void(call.reply(json(platform_.engine_version())));
  call.reply(not_found(call.cmd));
}

void Facilities::asset(const Call& call) {
  if (call.op != "convert_file_src") return void(call.reply(not_found(call.cmd)));
  auto path = string_arg(call.cmd, call.args, "path");
  if (!path) return void(call.reply(std::move(path).take_error()));
  auto downloads = downloads_dir(data_dir_);
  if (!downloads) return void(call.reply(std::move(downloads).take_error()));
  auto encoded = asset_path_for(*path, *downloads);
  if (!encoded) return void(call.reply(std::move(encoded).take_error()));
  call.reply(json(platform_.asset_address(*encoded)));
}

void Facilities::dialog(const Call& call) {
  const std::string& op = call.op;
  if (op == "open" || op == "save") {
    auto options = decode_open_dialog(call.args);
    if (!options) return void(call.reply(std::move(options).take_error()));
    return platform_.file_dialog(op == "save", *options, call.reply);
  }
  if (op == "message" || op == "ask" || op == "confirm") {
    auto options = decode_message_dialog(call.cmd, call.args);
    if (!options) return void(call.reply(std::move(options).take_error()));
    return platform_.message_dialog(op, *options, call.reply);
  }
  call.reply(not_found(call.cmd));
}

void Facilities::event(const Call& call) {
  // The page hears every event through one listener of its own; these calls
  // keep the listen/unlisten/emit vocabulary for it.
  const std::string& op = call.op;
  if (op == "listen") {
    auto event = string_arg(call.cmd, call.args, "event");
    if (!event) return void(call.reply(std::move(event).take_error()));
    return void(call.reply(json(next_listener_id_++)));
  }
  if (op == "unlisten") return void(call.reply(json(nullptr)));
  if (op == "emit" || op == "emit_to") {
    auto event = string_arg(call.cmd, call.args, "event");
    if (!event) return void(call.reply(std::move(event).take_error()));
    const json& args = call.args;
    platform_.emit(*event, args.is_object() && args.contains("payload") ? args["payload"] : json(nullptr));
    return void(call.reply(json(nullptr)));
  }
  call.reply(not_found(call.cmd));
}

void Facilities::opener(const Call& call) {
  if (call.op == "open_url") {
    auto url = string_arg(call.cmd, call.args, "url");
    if (!url) return void(call.reply(std::move(url).take_error()));
    if (auto ok = check_openable_url(*url); !ok) return void(call.reply(std::move(ok).take_error()));
    auto opened = platform_.open_url(*url);
    return void(call.reply(opened ? Result<json>(json(nullptr)) : fail("Could not open: " + opened.error())));
  }
  if (call.op == "reveal_item_in_dir") {
    auto path = string_arg(call.cmd, call.args, "path");
    if (!path) return void(call.reply(std::move(path).take_error()));
    const std::filesystem::path p(*path);
    if (!p.is_absolute()) return void(call.reply(fail("The path must be absolute")));
    auto opened = platform_.open_folder(p.parent_path());
    return void(call.reply(opened ? Result<json>(json(nullptr)) : fail("Could not open: " + opened.error())));
  }
  call.reply(not_found(call.cmd));
}

void Facilities::process(const Call& call) {
  if (call.op == "exit") {
    int code = 0;
    const json& args = call.args;
    if (args.is_object() && args.contains("code") && args["code"].is_number_integer()) code = args["code"].get<int>();
    call.reply(json(nullptr));
    return platform_.exit(code);
  }
  if (call.op == "restart") {
    auto restarted = platform_.restart();
    return void(call.reply(restarted ? Result<json>(json(nullptr)) : std::move(restarted).take_error()));
  }
  call.reply(not_found(call.cmd));
}

void Facilities::updater(const Call& call) {
  if (call.op == "check") return platform_.check_update(call.reply);
  if (call.op == "download_and_install") return platform_.install_update(call.reply);
  call.reply(not_found(call.cmd));
}

void Facilities::window(const Call& call) {
  const std::string& op = call.op;
  if (op == "close") {
    call.reply(json(nullptr));
    return platform_.exit(0);
  }
  if (op == "is_maximizable" || op == "is_minimizable" || op == "is_closable" || op == "is_enabled")
    return void(call.reply(json(true)));
  if (op == "is_always_on_top") return void(call.reply(json(false)));
  if (op == "get_all_windows") return void(call.reply(json::array({kMainWindowLabel})));
  if (op == "internal_toggle_maximize") return void(call.reply(platform_.window("toggle_maximize")));
  if (op == "set_decorations") {
    auto it = call.args.is_object() ? call.args.find("decorations") : call.args.end();
    if (it == call.args.end() || !it->is_boolean())
      return void(call.reply(fail(std::string(call.cmd) + ": decorations must be a boolean")));
    return void(call.reply(platform_.set_decorations(it->get<bool>())));
  }
  if (is_platform_window_op(op)) return void(call.reply(platform_.window(op)));
  call.reply(not_found(call.cmd));
}

void Facilities::window_state(const Call& call) {
  const std::string& op = call.op;
  if (op == "filename") return void(call.reply(json(kWindowStateFile)));
  if (op == "save_window_state") {
    platform_.save_window_state();
    return void(call.reply(json(nullptr)));
  }
  if (op == "restore_state") {
    platform_.restore_window_state();
    return void(call.reply(json(nullptr)));
  }
  call.reply(not_found(call.cmd));
}

}  // namespace lumora::shell

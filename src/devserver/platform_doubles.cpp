#include "devserver/platform_doubles.h"

#include "shell/facilities/asset_scope.h"
#include "shell/identity.h"

namespace lumora::devserver {

PlatformDoubles::PlatformDoubles(EventHub& events, std::string token) : events_(events), token_(std::move(token)) {}

Result<json> PlatformDoubles::window(std::string_view op) {
  std::lock_guard lock(mu_);
  if (op == "minimize") {
    minimized_ = true;
    return json(nullptr);
  }
  if (op == "toggle_maximize") {
    maximized_ = !maximized_;
    return json(nullptr);
  }
  if (op == "start_dragging") return json(nullptr);
  if (op == "is_maximized") return json(maximized_);
  if (op == "is_minimized") return json(minimized_);
  if (op == "is_fullscreen") return json(false);
  if (op == "is_focused" || op == "is_visible" || op == "is_decorated" || op == "is_resizable") return json(true);
  if (op == "scale_factor") return json(1);
  if (op == "title") return json(shell::kProductName);
  if (op == "inner_size" || op == "outer_size")
    return json{{"width", shell::kDefaultWidth}, {"height", shell::kDefaultHeight}};
  if (op == "inner_position" || op == "outer_position") return json{{"x", 0}, {"y", 0}};
  if (op == "theme") return json("light");
  return fail("command plugin:window|" + std::string(op) + " not found");
}

void PlatformDoubles::file_dialog(bool save, const shell::OpenDialogOptions& options, Reply reply) {
  std::vector<std::string> paths;
  {
    std::lock_guard lock(mu_);
    if (!dialog_answers_.empty()) {
      paths = std::move(dialog_answers_.front());
      dialog_answers_.pop_front();
    }
  }
  if (paths.empty()) return reply(json(nullptr));
  reply(options.multiple && !save ? json(paths) : json(paths.front()));
}

void PlatformDoubles::message_dialog(std::string_view op, const shell::MessageDialogOptions&, Reply reply) {
  reply(op == "message" ? json(nullptr) : json(true));
}

Status PlatformDoubles::open_url(const std::string& url) {
  std::lock_guard lock(mu_);
  opened_.push_back(url);
  return {};
}

Status PlatformDoubles::open_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(mu_);
  opened_.push_back(folder.string());
  return {};
}

std::string PlatformDoubles::asset_address(std::string_view encoded_path) {
  // The page loads it without headers, so the token rides in the address.
  return "/__asset" + std::string(encoded_path) + "?token=" + shell::percent_encode_path(token_);
}

void PlatformDoubles::emit(std::string_view event, const json& payload) {
  events_.publish(json_text::to_text(json{{"event", event}, {"payload", payload}}));
}

void PlatformDoubles::check_update(Reply reply) { reply(json(nullptr)); }

void PlatformDoubles::install_update(Reply reply) { reply(fail("No update is available")); }

void PlatformDoubles::queue_dialog_paths(std::vector<std::string> paths) {
  std::lock_guard lock(mu_);
  dialog_answers_.push_back(std::move(paths));
}

json PlatformDoubles::opened() const {
  std::lock_guard lock(mu_);
  return json(opened_);
}

}  // namespace lumora::devserver

/*
 * Plays the desktop for the router: window state is a pair of flags, dialogs answer from a queue,
 * and opened addresses and folders are only recorded. Updates take two steps that share offered_:
 * check_update() stores the release it found, and install_update() works on that stored release,
 * so a check must come first. Replies run on the calling thread before the method returns, and
 * outside mu_ wherever it was taken for them.
 */
#include "devserver/platform_doubles.h"

#include <system_error>

#include "shell/facilities/asset_scope.h"
#include "shell/identity.h"
#include "shell/updater/installer.h"

namespace lumora::devserver {

PlatformDoubles::PlatformDoubles(EventHub& events, std::string token, const AppState& state)
    : events_(events), token_(std::move(token)), state_(state) {}

namespace {

bool on_this_machine(std::string_view url) {
  for (std::string_view prefix : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/",
                                  "http://[::1]:", "http://[::1]/"})
    if (url.substr(0, prefix.size()) == prefix) return true;
  return false;
}

// The same answer as the desktop app's updater facility.
json offer_json(const updater::Release& r) {
  // The page gets an explicit null for a missing date or notes, so the keys are present in every
  // offer.
  auto text_or_null = [](const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); };
  return {{"currentVersion", shell::kVersion}, {"version", r.version}, {"date", text_or_null(r.pub_date)},
          {"notes", text_or_null(r.notes)}, {"body", text_or_null(r.notes)}};
}

}  // namespace

Result<json> PlatformDoubles::window(std::string_view op) {
  std::lock_guard lock(mu_);
  if (op == "minimize") {
    minimized_ = true;
    return json(nullptr);
  }
  if (op == "toggle_maximize") {
    // Kept so that a later is_maximized agrees with the toggles made so far.
    maximized_ = !maximized_;
    return json(nullptr);
  }
  if (op == "start_dragging") return json(nullptr);
  if (op == "is_maximized") return json(maximized_);
  if (op == "is_minimized") return json(minimized_);
  if (op == "is_fullscreen") return json(false);
  if (op == "is_focused" || op == "is_visible" || op == "is_decorated" || op == "is_resizable") return json(true);
  if (op == "scale_factor") return json(1);
  if (op == "title") return json(shell::kWindowTitle);
  if (op == "inner_size" || op == "outer_size")
    return json{{"width", shell::kDefaultWidth}, {"height", shell::kDefaultHeight}};
  if (op == "inner_position" || op == "outer_position") return json{{"x", 0}, {"y", 0}};
  if (op == "theme") return json("light");
  return fail("command plugin:window|" + std::string(op) + " not found");
}

void PlatformDoubles::file_dialog(bool save, const shell::OpenDialogOptions& options, Reply reply) {
  std::vector<std::string> paths;
  {
    // The lock covers only taking the entry. A reply that calls back into this object would
    // deadlock if mu_ were still held, as it is not recursive.
    std::lock_guard lock(mu_);
    if (!dialog_answers_.empty()) {
      paths = std::move(dialog_answers_.front());
      dialog_answers_.pop_front();
    }
  }
  if (paths.empty()) return reply(json(nullptr));
  // With ["a", "b"] queued, an open dialog allowing multiple files answers both; a save dialog
  // answers "a" whatever the option says.
  reply(options.multiple && !save ? json(paths) : json(paths.front()));
}

void PlatformDoubles::message_dialog(std::string_view op, const shell::MessageDialogOptions&, Reply reply) {
  // A plain message has no choice to report, so it answers null; the other dialogs answer true.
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
  return "/__asset" + std::string(encoded_path) + "?token=" + percent_encode_path(token_);
}

void PlatformDoubles::emit(std::string_view event, const json& payload) {
  // Wraps the payload in the same {"event", "payload"} shape as events the page emits itself, so
  // the stream's readers handle one format.
  events_.publish(json_text::to_text(json{{"event", event}, {"payload", payload}}));
}

// Both run on the connection thread that carried the call; the feed is a
// loopback fake, so the wait is short.
void PlatformDoubles::check_update(Reply reply) {
  const std::string& feed = state_.settings.updateFeedUrl;
  // Returns before offered_ is touched, so an earlier offer stays as it was.
  if (!on_this_machine(feed)) return reply(json(nullptr));
  // The request runs without mu_, so window and dialog calls on other threads do not wait for the
  // feed.
  auto release = updater::check(*state_.http, feed, shell::kVersion);
  if (!release) return reply(std::move(release).take_error());
  {
    std::lock_guard lock(mu_);
    // A check that finds no release stores an empty value and so withdraws an earlier offer; a
    // failed check has already returned and leaves it.
    offered_ = *release;
  }
  reply(*release ? offer_json(**release) : json(nullptr));
}

void PlatformDoubles::install_update(Reply reply) {
  std::optional<updater::Release> release;
  {
    std::lock_guard lock(mu_);
    // A copy, so the download runs without the lock and a check made meanwhile cannot change the
    // release being installed. The offer stays, so the install can be repeated.
    release = offered_;
  }
  if (!release) return reply(fail("No update is available"));
  const auto target = update_target();
  std::error_code ec;
  // An existing directory is no error here, so repeated installs pass; only a real failure sets
  // ec.
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return reply(fail("update failed: " + ec.message()));
  auto installed = updater::download_and_install(*state_.http, *release, state_.settings.updatePublicKey,
                                                  shell::kVersion, target);
  reply(installed ? Result<json>(json(nullptr)) : std::move(installed).take_error());
}

std::filesystem::path PlatformDoubles::update_target() const {
  return state_.data_dir / "update-target" / "lumora-desktop";
}

void PlatformDoubles::queue_dialog_paths(std::vector<std::string> paths) {
  std::lock_guard lock(mu_);
  // Each call adds one entry, used up by one file dialog, oldest first; an empty list scripts a
  // cancelled dialog.
  dialog_answers_.push_back(std::move(paths));
}

json PlatformDoubles::opened() const {
  // The list is copied into JSON under the lock, so the caller's result does not change as more is
  // opened.
  std::lock_guard lock(mu_);
  return json(opened_);
}

}  // namespace lumora::devserver

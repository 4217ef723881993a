#pragma once
// The platform under the devserver's router: test doubles for the desktop's
// window, dialogs, opener, process and updater, so the front end runs
// unchanged in a browser and tests can script the dialogs and see what was
// opened. The router's checks run in front of them as in the desktop app.
//
// The router calls these from any connection thread at once; all state is
// behind mu_.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "devserver/event_hub.h"
#include "shell/platform.h"
#include "shell/updater/feed.h"

namespace lumora::devserver {

class PlatformDoubles final : public shell::Platform {
 public:
  // Events go to `events`; asset addresses carry `token`; the updater reads
  // the feed of `state`'s settings with its HTTP client. `events` and `state`
  // must outlive this.
  PlatformDoubles(EventHub& events, std::string token, const AppState& state);

  Result<json> window(std::string_view op) override;
  // Answers the next queued paths (none queued: null, as if cancelled).
  void file_dialog(bool save, const shell::OpenDialogOptions& options, Reply reply) override;
  // Answers as if the user said yes.
  void message_dialog(std::string_view op, const shell::MessageDialogOptions& options, Reply reply) override;
  Status open_url(const std::string& url) override;
  Status open_folder(const std::filesystem::path& folder) override;
  std::string asset_address(std::string_view encoded_path) override;
  void exit(int code) override {}
  Status restart() override { return {}; }
  void emit(std::string_view event, const json& payload) override;
  // Reads the configured feed only when it is on this machine (a test's fake
  // feed); any other feed is never contacted and no release is offered, so a
  // devserver never reaches out to the real release server.
  void check_update(Reply reply) override;
  // Downloads and verifies the offered release like the desktop app, but
  // writes it to update_target() instead of over a running program.
  void install_update(Reply reply) override;
  std::string engine_version() override { return "devserver"; }
  void save_window_state() override {}
  void restore_window_state() override {}

  void queue_dialog_paths(std::vector<std::string> paths);
  // Addresses and folders handed to the opener, oldest first.
  json opened() const;
  // Where install_update puts a verified release: "<data dir>/update-target/lumora-desktop".
  std::filesystem::path update_target() const;

 private:
  EventHub& events_;
  const std::string token_;
  const AppState& state_;
  mutable std::mutex mu_;
  // State below is protected by mu_.
  std::deque<std::vector<std::string>> dialog_answers_;
  std::vector<std::string> opened_;
  std::optional<updater::Release> offered_;
  bool maximized_ = false;
  bool minimized_ = false;
};

}  // namespace lumora::devserver

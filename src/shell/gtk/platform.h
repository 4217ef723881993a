#pragma once
// The GTK platform under the router: the main window, native dialogs, the
// system's handler for addresses, the asset scheme and the updater. Every
// operation runs on the GTK main thread (the router is called there).

#include <memory>
#include <string_view>

#include "app/dispatcher.h"
#include "shell/platform.h"

namespace lumora::shell::gtk {

class Shell;
struct UpdaterSlot;

class GtkPlatform final : public Platform {
 public:
  GtkPlatform(Shell& shell, std::shared_ptr<AppState> state);
  ~GtkPlatform() override;
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;

  Result<json> window(std::string_view op) override;
  Result<json> set_decorations(bool decorated) override;
  void file_dialog(bool save, const OpenDialogOptions& options, Reply reply) override;
  void message_dialog(std::string_view op, const MessageDialogOptions& options, Reply reply) override;
  Status open_url(const std::string& url) override;
  Status open_folder(const std::filesystem::path& folder) override;
  std::string asset_address(std::string_view encoded_path) override;
  void exit(int code) override;
  Status restart() override;
  void emit(std::string_view event, const json& payload) override;
  void check_update(Reply reply) override;
  void install_update(Reply reply) override;
  std::string engine_version() override;
  void save_window_state() override;
  void restore_window_state() override;

 private:
  Shell& shell_;
  std::shared_ptr<AppState> state_;
  std::shared_ptr<UpdaterSlot> updater_;
};

}  // namespace lumora::shell::gtk

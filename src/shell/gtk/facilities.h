#pragma once
// The GTK backend of the facilities the page reaches as "plugin:NAME|OP":
// window, event, dialog, opener, process, app, asset, window state and
// updater. Each call is checked against the permission list first.

#include <memory>
#include <string_view>

#include "app/dispatcher.h"
#include "shell/facilities/facility_call.h"

namespace lumora::shell::gtk {

class Shell;
struct UpdaterSlot;

class Facilities {
 public:
  Facilities(Shell& shell, std::shared_ptr<AppState> state);
  ~Facilities();
  Facilities(const Facilities&) = delete;
  Facilities& operator=(const Facilities&) = delete;

  // Main thread. Answers through `reply` exactly once, now or later (dialogs
  // and the updater answer when they are done). Never throws.
  void invoke(std::string_view cmd, const FacilityName& name, const json& args, const Reply& reply) noexcept;

 private:
  Result<json> window_op(std::string_view cmd, const std::string& op);
  Result<json> set_decorations(std::string_view cmd, const json& args);
  Result<json> event_op(std::string_view cmd, const std::string& op, const json& args);
  Result<json> app_op(std::string_view cmd, const std::string& op);
  Result<json> process_op(const std::string& op, const json& args);
  Result<json> opener_op(std::string_view cmd, const std::string& op, const json& args);
  void dialog_op(std::string_view cmd, const std::string& op, const json& args, const Reply& reply);
  void updater_op(std::string_view cmd, const std::string& op, const Reply& reply);

  Shell& shell_;
  std::shared_ptr<AppState> state_;
  std::shared_ptr<UpdaterSlot> updater_;
  unsigned next_listener_id_ = 1;
};

}  // namespace lumora::shell::gtk

#pragma once
// The facilities the page reaches as "plugin:FACILITY|OP": window, event,
// dialog, opener, process, app, asset, window state and updater. One table
// for every transport: the permission list and the argument rules are
// checked here, and only what is left for the platform to do goes to it.

#include <atomic>
#include <filesystem>
#include <string_view>

#include "app/dispatcher.h"
#include "shell/facilities/facility_call.h"
#include "shell/platform.h"

namespace lumora::shell {

class Facilities {
 public:
  // The asset scope is the downloads folder of `data_dir`. `platform` must
  // outlive this.
  Facilities(Platform& platform, std::filesystem::path data_dir);
  Facilities(const Facilities&) = delete;
  Facilities& operator=(const Facilities&) = delete;

  // Answers through `reply` exactly once, now or later (dialogs and the
  // updater answer when they are done); a call the table does not know is
  // refused with "command CMD not found". Runs the platform's operations on
  // the calling thread (see platform.h). Never throws.
  void invoke(std::string_view cmd, const FacilityName& name, const json& args, Reply reply) noexcept;

 private:
  struct Call;
  using Handler = void (Facilities::*)(const Call&);
  struct Entry {
    std::string_view facility;
    Handler handler;
  };
  static const Entry kTable[];

  void app(const Call& call);
  void asset(const Call& call);
  void dialog(const Call& call);
  void event(const Call& call);
  void opener(const Call& call);
  void process(const Call& call);
  void updater(const Call& call);
  void window(const Call& call);
  void window_state(const Call& call);

  Platform& platform_;
  const std::filesystem::path data_dir_;
  std::atomic<unsigned> next_listener_id_{1};
};

}  // namespace lumora::shell

#pragma once
// Stand-ins for the desktop shell's facilities (dialog, opener, window,
// process, app, asset), so the front end runs unchanged in a browser and
// tests can script the dialogs and see what was opened.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "base/result.h"

namespace lumora::devserver {

class FacilityDoubles {
 public:
  // Answers "plugin:NAME|OP"; nullopt when `cmd` is not a facility call.
  std::optional<Result<json>> invoke(const std::string& cmd, const json& args);

  void queue_dialog_paths(std::vector<std::string> paths);
  json opened() const;

 private:
  mutable std::mutex mu_;
  // State below is protected by mu_.
  std::deque<std::vector<std::string>> dialog_answers_;
  std::vector<std::string> opened_;
};

}  // namespace lumora::devserver

#pragma once
// One desktop instance per data directory. Two processes on one directory
// would race over the database and the key file, so the first holds a lock
// file and a GApplication name derived from the directory; a later launch
// asks the first to show its window and exits.

#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "base/result.h"
#include "base/unique_fd.h"
#include "shell/gtk/gobject_ref.h"

namespace lumora::shell::gtk {

class SingleInstance {
 public:
  // Takes the data directory's instance lock and, when a session bus is
  // there, its application name. Returns null when another instance has
  // them: it has then been asked to show its window (if the bus allows).
  // Main thread, before setup_app_state.
  //
  // A program relaunched by its previous instance passes a `patience`: that
  // instance still holds the lock while it quits, and asking it to show its
  // window would leave no app at all. The claim then waits for the lock
  // (and the bus name) to come free, and only after `patience` behaves as
  // above.
  static Result<std::unique_ptr<SingleInstance>> claim(
      const std::filesystem::path& data_dir, std::chrono::milliseconds patience = std::chrono::milliseconds(0));

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Called on the main thread when a later launch asks to be shown.
  void on_activate(std::function<void()> show);

 private:
  SingleInstance(UniqueFd lock, Ref<GApplication> app);
  static void activated(GApplication*, gpointer self) noexcept;

  UniqueFd lock_;
  Ref<GApplication> app_;
  gulong handler_ = 0;
  std::function<void()> show_;
};

// The application id for `data_dir`: the desktop entry's id plus a digest
// of the directory, so instances on other directories stay independent.
std::string instance_id(const std::filesystem::path& data_dir);

}  // namespace lumora::shell::gtk

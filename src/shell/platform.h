#pragma once
// What the router needs from the platform it runs on. The GTK application
// implements it with the real window, dialogs and system handler; the
// devserver implements it with test doubles. Argument rules, permissions,
// the opener's scheme rule and the asset scope are the router's, so both
// answer the same calls the same way.
//
// Threads: the router calls every operation on the thread the call arrived
// on. In the GTK application that is the main thread, so implementations may
// touch GTK there; the devserver calls from any connection thread at once,
// so its doubles lock their own state. A `Reply` may be answered from any
// thread, now or later, exactly once; transports hand it back to their own
// thread.

#include <filesystem>
#include <string>
#include <string_view>

#include "app/dispatcher.h"
#include "app/system_opener.h"
#include "shell/facilities/facility_call.h"

namespace lumora::shell {

class Platform : public SystemOpener {
 public:
  virtual ~Platform() = default;

  // A granted "window" operation: queries answer their value (sizes and
  // positions in physical pixels), actions answer null. Unknown ones fail.
  virtual Result<json> window(std::string_view op) = 0;
  // Native title bar and borders on, or the page's header as the title bar.
  // A platform without that choice ignores it.
  virtual Result<json> set_decorations(bool decorated) { return json(nullptr); }

  // Open or save chooser: a path, a list of paths (multiple) or null.
  virtual void file_dialog(bool save, const OpenDialogOptions& options, Reply reply) = 0;
  // `op` is "message" (answers null), "ask" or "confirm" (true or false).
  virtual void message_dialog(std::string_view op, const MessageDialogOptions& options, Reply reply) = 0;

  // open_url and open_folder (SystemOpener): the router hands them only what
  // the opener's rule allowed; commands reach them through AppState.

  // The page's address for a file the asset scope allowed, from its
  // percent-encoded absolute path.
  virtual std::string asset_address(std::string_view encoded_path) = 0;

  // Leaves with `code` after saving the window state; the answer may not
  // reach the page.
  virtual void exit(int code) = 0;
  // Starts the program anew, then leaves.
  virtual Status restart() = 0;

  // Sends an event to the page; failures are dropped.
  virtual void emit(std::string_view event, const json& payload) = 0;

  // Null when no newer release is offered, otherwise {currentVersion,
  // version, date, notes, body}. May answer later, from a worker.
  virtual void check_update(Reply reply) = 0;
  // Installs the offered release; answers null when done.
  virtual void install_update(Reply reply) = 0;

  // The version of the web engine the page runs in.
  virtual std::string engine_version() = 0;

  virtual void save_window_state() = 0;
  virtual void restore_window_state() = 0;
};

}  // namespace lumora::shell

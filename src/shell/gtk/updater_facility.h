#pragma once
// The updater facility: the feed address and public key come from the build
// settings. Network work runs on a worker thread; answers come back through
// the main loop.

#include <filesystem>
#include <memory>

#include "app/dispatcher.h"

namespace lumora::shell::gtk {

// The release the last check offered, shared with the workers.
struct UpdaterSlot;
std::shared_ptr<UpdaterSlot> make_updater_slot();

// Answers null when no newer release is offered, otherwise
// {currentVersion, version, date, notes}.
void updater_check(std::shared_ptr<UpdaterSlot> slot, std::shared_ptr<AppState> state, const Reply& reply);

// Downloads the offered release (checking first when nothing was offered),
// verifies its signature and replaces `program`. Answers null on success.
void updater_install(std::shared_ptr<UpdaterSlot> slot, std::shared_ptr<AppState> state,
                     std::filesystem::path program, const Reply& reply);

}  // namespace lumora::shell::gtk

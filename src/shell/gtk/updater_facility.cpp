/*
 * Runs update checks and installs on detached worker threads and answers through the caller's
 * Reply. The two share the slot: a check stores what it found, and an install takes that release
 * or checks for itself when there is none. The workers hold shared pointers to the slot and the
 * state, so both live until the work ends.
 */
#include "shell/gtk/updater_facility.h"

#include <mutex>
#include <optional>
#include <thread>

#include "shell/identity.h"
#include "shell/updater/installer.h"

namespace lumora::shell::gtk {

struct UpdaterSlot {
  std::mutex mu;
  // Protected by mu.
  std::optional<updater::Release> offered;
};

std::shared_ptr<UpdaterSlot> make_updater_slot() { return std::make_shared<UpdaterSlot>(); }

namespace {

Result<std::optional<updater::Release>> check_and_remember(UpdaterSlot& slot, const AppState& state) {
  auto release = updater::check(*state.http, state.settings.updateFeedUrl, kVersion);
  // A failed check keeps the earlier offer, while a successful one that finds nothing clears it.
  // The lock is taken only after the check, so no other thread waits on the network.
  if (release) {
    std::lock_guard lock(slot.mu);
    slot.offered = *release;
  }
  return release;
}

json offer_json(const updater::Release& r) {
  auto text_or_null = [](const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); };
  return {{"currentVersion", kVersion}, {"version", r.version}, {"date", text_or_null(r.pub_date)},
          {"notes", text_or_null(r.notes)}, {"body", text_or_null(r.notes)}};
}

// The answer comes from the worker or, when the thread cannot start, from the calling thread.
void on_worker(std::function<Result<json>()> work, const Reply& reply) {
  try {
    std::thread([work = std::move(work), reply] {
      // This starting value is the answer when something other than a std::exception is thrown.
      Result<json> result = fail("update failed");
      try {
        result = work();
      } catch (const std::exception& e) {
        result = fail(std::string("update failed: ") + e.what());
      } catch (...) {
      }
      reply(std::move(result));
    }).detach();
  } catch (const std::exception& e) {
    reply(fail(std::string("could not start task: ") + e.what()));
  }
}

}  // namespace

void updater_check(std::shared_ptr<UpdaterSlot> slot, std::shared_ptr<AppState> state, const Reply& reply) {
  on_worker(
      [slot, state]() -> Result<json> {
        auto release = check_and_remember(*slot, *state);
        if (!release) return std::move(release).take_error();
        return *release ? offer_json(**release) : json(nullptr);
      },
      reply);
}

void updater_install(std::shared_ptr<UpdaterSlot> slot, std::shared_ptr<AppState> state,
                     std::filesystem::path program, const Reply& reply) {
  on_worker(
      [slot, state, program]() -> Result<json> {
        // Comes before any check or download, so a program that cannot be replaced costs no
        // network work.
        LU_TRY(updater::ensure_self_updatable(program));
        std::optional<updater::Release> release;
        {
          // Copied out under the lock, so the download runs without it and a later check cannot
          // change the release being installed.
          std::lock_guard lock(slot->mu);
          release = slot->offered;
        }
        if (!release) {
          auto checked = check_and_remember(*slot, *state);
          if (!checked) return std::move(checked).take_error();
          if (!*checked) return fail("No update is available");
          release = **checked;
        }
        LU_TRY(updater::download_and_install(*state->http, *release, state->settings.updatePublicKey, kVersion,
                                              program));
        return json(nullptr);
      },
      reply);
}

}  // namespace lumora::shell::gtk

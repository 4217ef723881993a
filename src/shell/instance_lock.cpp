/*
 * Polls for an exclusive flock without blocking, so the wait can end at a deadline. Errors other
 * than contention or an interrupting signal are returned at once.
 */
#include "shell/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace lumora::shell {

Result<UniqueFd> take_instance_lock(const std::filesystem::path& file, std::chrono::milliseconds patience) {
  UniqueFd lock(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid()) return fail(std::string("Could not open the instance lock: ") + std::strerror(errno));
  constexpr auto kPoll = std::chrono::milliseconds(50);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail(std::string("Could not take the instance lock: ") + std::strerror(errno));
    // Checked after an attempt, so zero patience still tries once; 120 ms tries at about 0, 50,
    // 100 and 150 ms.
    if (std::chrono::steady_clock::now() >= deadline) return UniqueFd();
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace lumora::shell

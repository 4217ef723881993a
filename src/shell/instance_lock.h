#pragma once
// The lock file that keeps one desktop instance per data directory.

#include <chrono>
#include <filesystem>

#include "base/result.h"
#include "base/unique_fd.h"

namespace lumora::shell {

// Opens `file` (creating it) and takes its exclusive flock. Returns the held
// descriptor, or an invalid one when another process holds the lock. With a
// `patience` above zero the lock is tried again every 50 ms until it frees
// or the time is up: a relaunched program starts while the instance that
// spawned it is still on its way out.
Result<UniqueFd> take_instance_lock(const std::filesystem::path& file,
                                    std::chrono::milliseconds patience = std::chrono::milliseconds(0));

}  // namespace lumora::shell

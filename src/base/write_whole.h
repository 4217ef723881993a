#pragma once
// Files are written whole: the bytes go into an unnamed temporary file in the
// target's folder (a recognisable named one where the file system has no
// unnamed files), are synced, and only then get the target's name. A failure
// or a crash never leaves a partial file under the target's name, and the
// temporary name never lengthens what the target may be called.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"

namespace lumora {

// Prefix of the named temporaries; start-up removes leftovers of a crash.
inline constexpr std::string_view kTempPrefix = ".lu-tmp-";

struct WriteOptions {
  // Exact permission bits; unset: 0666 less the process's umask.
  std::optional<mode_t> mode;
  // Refuse (EEXIST) instead of replacing an existing target, atomically: of
  // several writers racing to create the same file exactly one wins.
  bool exclusive = false;
};

// Writes `bytes` as `name` inside the open folder `dir_fd`. Failure: the
// system's error text. Safe to call from any thread.
Status write_file_whole_at(int dir_fd, const std::string& name, std::span<const std::uint8_t> bytes,
                           const WriteOptions& options = {});

// The same for a path: opens its folder, then writes there.
Status write_file_whole(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                        const WriteOptions& options = {});
inline Status write_file_whole(const std::filesystem::path& target, std::string_view text,
                               const WriteOptions& options = {}) {
  return write_file_whole(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                          options);
}

// Removes named temporaries left by a crash below `dir` (and its subfolders
// when `recursive`). Best effort; returns how many were removed.
int remove_stale_temporaries(const std::filesystem::path& dir, bool recursive);

}  // namespace lumora

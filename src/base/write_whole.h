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
#include "base/unique_fd.h"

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

// A file written whole piece by piece (a download): the temporary is created
// at once in the open folder `dir_fd`, takes any number of writes and gets
// its name only in commit(). Dropped uncommitted, it leaves nothing behind.
// One thread at a time; `dir_fd` must stay open until the writer is gone.
class WholeFileWriter {
 public:
  static Result<WholeFileWriter> open(int dir_fd, const WriteOptions& options = {});
  WholeFileWriter(WholeFileWriter&& other) noexcept;
  WholeFileWriter& operator=(WholeFileWriter&&) = delete;
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;
  ~WholeFileWriter();

  Status write(std::span<const std::uint8_t> bytes);
  // The temporary, open for reading and writing (to check what was written).
  int fd() const { return fd_.get(); }
  // Sets the mode, syncs and gives the file `name`. Once only.
  Status commit(const std::string& name);

 private:
  WholeFileWriter(int dir_fd, UniqueFd fd, std::string named, WriteOptions options);

  int dir_fd_;
  UniqueFd fd_;
  std::string named_;  // empty: unnamed temporary
  WriteOptions options_;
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

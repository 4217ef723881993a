#pragma once
// The data directory's files that never leave the process by any road.

#include <sys/stat.h>

#include <filesystem>

namespace lumora {

// True when `st` is the database or the master key of the data directory
// `data`, compared by device and inode: whatever path or hard link names
// them, with these two every stored key is recoverable. Safe to call from
// any thread.
bool is_private_data_file(const struct stat& st, const std::filesystem::path& data);

}  // namespace lumora

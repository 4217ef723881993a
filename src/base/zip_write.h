#pragma once
// A ZIP archive written in memory: each entry deflated, with the central
// directory at the end. Names are marked UTF-8; every entry carries the same
// fixed date so equal input gives equal bytes. No ZIP64: an archive that
// would pass 4 GiB or 65,535 entries is refused.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace lumora {

struct ZipEntry {
  std::string name;  // a path inside the archive, '/' between folders
  std::string_view data;
};

// The archive's bytes, or why it could not be written.
// Safe to call from any thread.
Result<std::string> zip_write(const std::vector<ZipEntry>& entries);

}  // namespace lumora

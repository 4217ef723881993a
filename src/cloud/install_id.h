#pragma once
// The random identifier of this installation, kept alone in the file
// "install-id" of the data directory. It names the install's usage events and
// nothing else.

#include <filesystem>
#include <string>

#include "base/result.h"

namespace lumora::cloud {

// The stored identifier (trimmed) when it is 8 to 128 bytes long; otherwise a
// new UUID, written whole. Fails with "Failed to persist install-id: …" when
// the new one cannot be written. Two first calls racing may both write; the
// later one wins, as either is a valid identifier.
Result<std::string> install_id(const std::filesystem::path& data_dir);

}  // namespace lumora::cloud

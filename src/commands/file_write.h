#pragma once
// Files are written whole: into a temporary file in the same folder, then
// renamed over the target, so a failure or crash never leaves a partial file.

#include <filesystem>
#include <span>
#include <string_view>

#include "app/result.h"

namespace lumora {

// Failure: the system's error text.
Status write_file_whole(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
inline Status write_file_whole(const std::filesystem::path& target, std::string_view text) {
  return write_file_whole(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace lumora

#pragma once
// The front end's files, packed into the executable at build time.

#include <cstddef>
#include <span>
#include <string_view>

namespace lumora {

struct EmbeddedAsset {
  std::string_view path;  // relative to the front end's root, "/"-separated
  std::span<const unsigned char> bytes;
};

std::span<const EmbeddedAsset> embedded_assets();

// `path` without a leading "/"; an empty path means "index.html".
const EmbeddedAsset* find_embedded_asset(std::string_view path);

// Content type for a file name, by its extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace lumora

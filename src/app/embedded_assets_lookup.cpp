/*
 * Resolves a request path to one of the packed files and picks a content type from the path's
 * ending. Both are linear scans with exact byte comparison, so letter case matters.
 */
#include "app/embedded_assets.h"

#include <array>
#include <utility>

namespace lumora {

const EmbeddedAsset* find_embedded_asset(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // "", "/" and "//" all arrive here empty.
  if (path.empty()) path = "index.html";
  for (const auto& asset : embedded_assets()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".eot", "application/vnd.ms-fontobject"},
  }};
  for (const auto& [ext, type] : kTypes) {
    // The length test must come first: for a path shorter than the extension the subtraction would
    // wrap and substr would throw.
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace lumora

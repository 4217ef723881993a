#pragma once
// Handing addresses and folders to the system's own programs. The shell's
// platform implements it (the devserver's with a recording double), so the
// commands that open things reach the same implementation as the page's
// opener calls.

#include <filesystem>
#include <string>

#include "base/result.h"

namespace lumora {

class SystemOpener {
 public:
  virtual ~SystemOpener() = default;
  // Hands an address to the system's handler. Safe to call from any thread.
  virtual Status open_url(const std::string& url) = 0;
  // Shows the absolute `folder` in the system's file manager. Safe to call
  // from any thread.
  virtual Status open_folder(const std::filesystem::path& folder) = 0;
};

}  // namespace lumora

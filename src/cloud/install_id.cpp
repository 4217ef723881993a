/*
 * Reads the stored identifier if it is usable, and otherwise creates, saves and returns a new one.
 */
#include "cloud/install_id.h"

#include <fstream>
#include <sstream>

#include "base/ids.h"
#include "base/text.h"
#include "base/write_whole.h"

namespace lumora::cloud {

Result<std::string> install_id(const std::filesystem::path& data_dir) {
  const auto file = data_dir / "install-id";
  {
    // The enclosing block closes this stream before the file is written again below.
    std::ifstream in(file, std::ios::binary);
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      if (in.good() || in.eof()) {
        std::string kept(trim_ascii(text.str()));
        if (kept.size() >= 8 && kept.size() <= 128) return kept;
      }
    }
  }
  std::error_code ignored;
  // The error is ignored because a missing folder makes the write below fail, and that failure is
  // reported.
  std::filesystem::create_directories(data_dir, ignored);
  std::string fresh = new_uuid();
  Status written = write_file_whole(file, fresh);
  // An unsaved identifier is not returned, since the next call would produce a different one.
  if (!written) return fail("Failed to persist install-id: " + written.error());
  return fresh;
}

}  // namespace lumora::cloud

#include "base/private_files.h"

namespace lumora {

bool is_private_data_file(const struct stat& st, const std::filesystem::path& data) {
  for (const char* name : {"lumora.db", ".lu_master_key"}) {
    struct stat other{};
    if (::stat((data / name).c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
      return true;
  }
  return false;
}

}  // namespace lumora

#include "cloud/download.h"

#include "base/download_paths.h"
#include "base/write_whole.h"

namespace lumora::cloud {

Result<std::string> download_url_to_downloads(http::Client& client, const std::filesystem::path& data_dir,
                                              std::string_view url, std::string_view relative_path) {
  auto target = downloads_target(data_dir, relative_path);
  if (!target) return std::move(target).take_error();
  // The client itself refuses any scheme but http and https.
  auto response = client.send(http::Request{"GET", std::string(url), {}, {}, nullptr});
  if (!response) return std::move(response).take_error();
  if (response->status < 200 || response->status > 299) {
    return fail("HTTP " + http::status_text(response->status) + " from " + std::string(url));
  }
  LU_TRY(write_file_whole(*target, std::string_view(response->body)));
  return std::string(relative_path);
}

}  // namespace lumora::cloud

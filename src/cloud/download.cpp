#include "cloud/download.h"

#include "base/download_paths.h"

namespace lumora::cloud {

Result<std::string> download_url_to_downloads(http::Client& client, const std::filesystem::path& data_dir,
                                              std::string_view url, std::string_view relative_path) {
  // The folders exist (and are held open) before the request, so a link
  // planted meanwhile cannot redirect the write.
  auto target = open_downloads_target(data_dir, relative_path);
  if (!target) return std::move(target).take_error();
  // The client itself refuses any scheme but http and https.
  auto response = client.send(http::Request{"GET", std::string(url), {}, {}, nullptr});
  if (!response) return std::move(response).take_error();
  if (response->status < 200 || response->status > 299) {
    return fail("HTTP " + http::status_text(response->status) + " from " + std::string(url));
  }
  const auto& body = response->body;
  LU_TRY(write_downloads_target(
      *target, std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size())));
  return std::string(relative_path);
}

}  // namespace lumora::cloud

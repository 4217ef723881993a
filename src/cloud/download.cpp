#include "cloud/download.h"

#include <limits>

#include "base/download_paths.h"
#include "base/write_whole.h"

namespace lumora::cloud {

Result<std::string> download_url_to_downloads(http::Client& client, const std::filesystem::path& data_dir,
                                              std::string_view url, std::string_view relative_path,
                                              std::uint64_t max_bytes) {
  // The folders exist (and are held open) before the request, so a link
  // planted meanwhile cannot redirect the write.
  auto target = open_downloads_target(data_dir, relative_path);
  if (!target) return std::move(target).take_error();
  // The body goes straight into an unnamed file, which gets its name only
  // once the whole body is in.
  auto file = WholeFileWriter::open(target->folder.get());
  if (!file) return std::move(file).take_error();
  http::Request request{"GET", std::string(url), {}, {}, nullptr};
  request.max_body = static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, std::numeric_limits<std::size_t>::max()));
  // The client itself refuses any scheme but http and https.
  auto response = client.send_to(request, [&](std::span<const char> piece) {
    return file->write(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
  });
  if (!response) return std::move(response).take_error();
  if (response->status < 200 || response->status > 299) {
    return fail("HTTP " + http::status_text(response->status) + " from " + std::string(url));
  }
  LU_TRY(file->commit(target->name));
  return std::string(relative_path);
}

}  // namespace lumora::cloud

#include "shell/updater/installer.h"

#include <unistd.h>

#include "base/write_whole.h"
#include "shell/updater/minisign.h"

namespace lumora::updater {
namespace {

Result<std::string> get(const http::Client& http, std::string_view url, const char* what) {
  http::Request req;
  req.url = std::string(url);
  auto res = http.send(req);
  if (!res) return fail(std::string(what) + ": " + res.error());
  if (res->status < 200 || res->status > 299)
    return fail(std::string(what) + ": server answered " + http::status_text(res->status));
  return std::move(res->body);
}

}  // namespace

Result<std::optional<Release>> check(const http::Client& http, std::string_view feed_url,
                                     std::string_view current_version) {
  if (feed_url.empty()) return fail("No update feed is configured");
  LU_ASSIGN_OR_RETURN(auto body, get(http, feed_url, "Could not fetch the release feed"));
  return newer_release(body, current_version);
}

Status install_verified(std::string_view bytes, std::string_view signature, std::string_view public_key,
                        const std::filesystem::path& target) {
  LU_ASSIGN_OR_RETURN(auto key, parse_public_key(public_key));
  if (bytes.empty()) return fail("The downloaded update is empty");
  LU_TRY(verify(bytes, signature, key));

  auto written = write_file_whole(target, bytes, WriteOptions{.mode = 0755});
  if (!written) return fail("Could not replace the program: " + written.error());
  return {};
}

Status ensure_self_updatable(const std::filesystem::path& program) {
  static constexpr const char* kManaged =
      "This copy of Lumora Desktop was installed by the system's package manager, which updates it "
      "(for example: sudo apt update && sudo apt upgrade)";
  auto path = program.lexically_normal();
  auto first = path.begin();
  if (path.is_absolute() && first != path.end() && ++first != path.end() && *first == "usr") return fail(kManaged);
  // The new file is written beside the program and renamed over it.
  if (::access(path.parent_path().c_str(), W_OK) != 0) return fail(kManaged);
  return {};
}

Status download_and_install(const http::Client& http, const Release& release, std::string_view public_key,
                            const std::filesystem::path& target) {
  LU_TRY(ensure_self_updatable(target));
  if (public_key.empty()) return fail("No update public key is configured");
  LU_ASSIGN_OR_RETURN(auto body, get(http, release.url, "Could not download the update"));
  return install_verified(body, release.signature, public_key, target);
}

Result<std::filesystem::path> running_program() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("Could not find the running program: " + ec.message());
  return path;
}

}  // namespace lumora::updater

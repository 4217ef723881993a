/*
 * Defines one asynchronous command that hands a url, a relative path and the configured size limit
 * to the cloud download and returns what that yields as JSON. run works only on arguments that
 * decode has accepted.
 */
#include "commands/download_commands.h"

#include "cloud/download.h"

namespace lumora::commands {
namespace {

struct DownloadArgs {
  std::string url;
  std::string relative_path;
};

Result<DownloadArgs> decode(const Args& args) {
  auto url = args.str("url");
  // The url is decoded first, so when both arguments are wrong only its error is reported.
  if (!url) return std::move(url).take_error();
  auto rel = args.str("relativePath");
  if (!rel) return std::move(rel).take_error();
  return DownloadArgs{std::move(*url), std::move(*rel)};
}

Result<json> run(AppState& state, DownloadArgs in) {
  auto done = cloud::download_url_to_downloads(*state.http, state.data_dir, in.url, in.relative_path,
                                               state.settings.maxDownloadBytes);
  if (!done) return std::move(done).take_error();
  return json(std::move(*done));
}

}  // namespace

std::vector<Command> download_commands() {
  std::vector<Command> out;
  out.push_back(make_command("download_url_to_downloads", CommandKind::Async, decode, run));
  return out;
}

}  // namespace lumora::commands

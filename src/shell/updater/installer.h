#pragma once
// Fetching the release feed and installing a verified release over the
// running program. Network work: call from a worker thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "http/http_client.h"
#include "shell/updater/feed.h"

namespace lumora::updater {

// GETs the feed and returns the release when newer than `current_version`.
// Safe to call from any thread.
Result<std::optional<Release>> check(const http::Client& http, std::string_view feed_url,
                                     std::string_view current_version);

// Verifies `bytes` against `signature` and `public_key` (the build setting's
// text) and, only when that holds, replaces `target` atomically: a temporary
// file beside it, flushed, made executable, then renamed over it. On any
// failure `target` is untouched. Safe to call from any thread.
Status install_verified(std::string_view bytes, std::string_view signature, std::string_view public_key,
                        const std::filesystem::path& target);

// Fails when `program` belongs to the system's package manager: installed
// below /usr, or in a folder this user cannot write. Replacing such a copy
// would fight the package manager (or fail halfway with a permission error),
// so the updater refuses before downloading anything.
Status ensure_self_updatable(const std::filesystem::path& program);

// Downloads the release's file and installs it with install_verified, after
// ensure_self_updatable. Before anything is downloaded, the signature's
// trusted comment must name the offered version, newer than
// `current_version` (check_signed_version), so a feed cannot roll back.
Status download_and_install(const http::Client& http, const Release& release, std::string_view public_key,
                            std::string_view current_version, const std::filesystem::path& target);

// The running program's file (/proc/self/exe resolved).
Result<std::filesystem::path> running_program();

}  // namespace lumora::updater

#pragma once
// The release feed: one JSON document describing the newest release.
//
//   {"version": "1.0.7", "notes": "…", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "…"}}}
//
// "notes" and "pub_date" are optional; "signature" is the ".minisig" file's
// text or Base64 of it.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lumora::updater {

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
};

// The key of this build's entry under "platforms", e.g. "linux-x86_64".
std::string_view platform_key();

// Reads the feed and this platform's entry. Safe to call from any thread.
Result<Release> parse_feed(std::string_view text, std::string_view platform = platform_key());

// The release when it is newer than `current`, nullopt when it is not.
Result<std::optional<Release>> newer_release(std::string_view feed_text, std::string_view current);

// The version a release's signed trusted comment names: its first word that
// reads as a version ("lumora-desktop 1.0.7 linux-x86_64" names 1.0.7).
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Holds when the signed comment names the version the feed offers and that
// version is newer than `current`. The feed itself is not signed, so only
// this stops it from offering a genuinely signed older build as a new one.
Status check_signed_version(std::string_view trusted_comment, std::string_view offered, std::string_view current);

}  // namespace lumora::updater

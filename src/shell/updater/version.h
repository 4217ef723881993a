#pragma once
// Semantic versions as release feeds write them ("1.2.3", "v1.2.3-beta.2").

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::updater {

struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers

  // Pre-releases sort before their release; build metadata is ignored.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// nullopt when `text` is not MAJOR.MINOR.PATCH with optional "v" prefix,
// "-pre" and "+build" parts.
std::optional<Version> parse_version(std::string_view text);

}  // namespace lumora::updater

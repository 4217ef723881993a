#pragma once
// The publisher's settings: provider API bases, cloud and update addresses.
// Defaults are compiled in from CMake cache variables; only the devserver and
// tests may replace them from a JSON file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace lumora {

struct BuildSettings {
  std::string openaiBase;
  std::string openrouterBase;
  std::string xaiBase;
  std::string deepseekBase;
  std::string mistralBase;
  std::string groqBase;
  std::string perplexityBase;
  std::string anthropicBase;
  std::string geminiBase;
  std::string cohereListBase;
  std::string cohereChatBase;
  std::string falModelSearchUrl;
  std::string falRunBase;
  std::string cloudApiBase;
  std::vector<std::string> signInHostAliases;
  std::string signInCanonicalHost;
  std::string privacyPolicyUrl;
  std::string makerSiteUrl;
  std::string makerNotice;
  std::string updateFeedUrl;
  std::string updatePublicKey;
  std::vector<std::string> falMediaHostMarkers;
  // The largest remote file a download takes into the downloads folder.
  std::uint64_t maxDownloadBytes = 0;
  // Polls of a provider batch: the first after its submit, and the longest
  // wait between two (each poll without news doubles the wait), in ms.
  std::uint64_t batchPollFirstMs = 0;
  std::uint64_t batchPollMaxMs = 0;

  static BuildSettings defaults();
  // Defaults with every member present in the JSON object file replaced.
  static Result<BuildSettings> with_overrides_from(const std::filesystem::path& file);
};

}  // namespace lumora

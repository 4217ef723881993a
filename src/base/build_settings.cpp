#include "base/build_settings.h"

#include <fstream>
#include <sstream>

#include "base/build_settings_defaults.h"
#include "base/json_text.h"

namespace lumora {
namespace {

std::vector<std::string> split_list(const char* text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ';')) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

}  // namespace

BuildSettings BuildSettings::defaults() {
  BuildSettings s;
  s.openaiBase = LU_DEFAULT_OPENAI_BASE;
  s.openrouterBase = LU_DEFAULT_OPENROUTER_BASE;
  s.xaiBase = LU_DEFAULT_XAI_BASE;
  s.deepseekBase = LU_DEFAULT_DEEPSEEK_BASE;
  s.mistralBase = LU_DEFAULT_MISTRAL_BASE;
  s.groqBase = LU_DEFAULT_GROQ_BASE;
  s.perplexityBase = LU_DEFAULT_PERPLEXITY_BASE;
  s.anthropicBase = LU_DEFAULT_ANTHROPIC_BASE;
  s.geminiBase = LU_DEFAULT_GEMINI_BASE;
  s.cohereListBase = LU_DEFAULT_COHERE_LIST_BASE;
  s.cohereChatBase = LU_DEFAULT_COHERE_CHAT_BASE;
  s.falModelSearchUrl = LU_DEFAULT_FAL_MODEL_SEARCH_URL;
  s.falRunBase = LU_DEFAULT_FAL_RUN_BASE;
  s.cloudApiBase = LU_DEFAULT_CLOUD_API_BASE;
  s.signInHostAliases = split_list(LU_DEFAULT_SIGN_IN_HOST_ALIASES);
  s.signInCanonicalHost = LU_DEFAULT_SIGN_IN_CANONICAL_HOST;
  s.privacyPolicyUrl = LU_DEFAULT_PRIVACY_POLICY_URL;
  s.makerSiteUrl = LU_DEFAULT_MAKER_SITE_URL;
  s.makerNotice = LU_DEFAULT_MAKER_NOTICE;
  s.updateFeedUrl = LU_DEFAULT_UPDATE_FEED_URL;
  s.updatePublicKey = LU_DEFAULT_UPDATE_PUBLIC_KEY;
  s.falMediaHostMarkers = split_list(LU_DEFAULT_FAL_MEDIA_HOST_MARKERS);
  s.maxDownloadBytes = std::uint64_t{LU_DEFAULT_MAX_DOWNLOAD_MIB} << 20;
  s.batchPollFirstMs = LU_DEFAULT_BATCH_POLL_FIRST_MS;
  s.batchPollMaxMs = LU_DEFAULT_BATCH_POLL_MAX_MS;
  return s;
}

Result<BuildSettings> BuildSettings::with_overrides_from(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read settings file " + file.string());
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto parsed = json_text::parse(buffer.str());
  if (!parsed) return fail("settings file: " + parsed.error());
  const json& j = *parsed;
  if (!j.is_object()) return fail("settings file: expected a JSON object");

  BuildSettings s = defaults();
  std::string problem;
  auto text = [&](const char* key, std::string& into) {
    auto it = j.find(key);
    if (it == j.end()) return;
    if (it->is_string()) into = it->get<std::string>();
    else problem = std::string("settings file: '") + key + "' must be a string";
  };
  auto list = [&](const char* key, std::vector<std::string>& into) {
    auto it = j.find(key);
    if (it == j.end()) return;
    if (!it->is_array()) { problem = std::string("settings file: '") + key + "' must be a list"; return; }
    into.clear();
    for (const auto& item : *it) {
      if (!item.is_string()) { problem = std::string("settings file: '") + key + "' must hold strings"; return; }
      into.push_back(item.get<std::string>());
    }
  };
  text("openaiBase", s.openaiBase);
  text("openrouterBase", s.openrouterBase);
  text("xaiBase", s.xaiBase);
  text("deepseekBase", s.deepseekBase);
  text("mistralBase", s.mistralBase);
  text("groqBase", s.groqBase);
  text("perplexityBase", s.perplexityBase);
  text("anthropicBase", s.anthropicBase);
  text("geminiBase", s.geminiBase);
  text("cohereListBase", s.cohereListBase);
  text("cohereChatBase", s.cohereChatBase);
  text("falModelSearchUrl", s.falModelSearchUrl);
  text("falRunBase", s.falRunBase);
  text("cloudApiBase", s.cloudApiBase);
  list("signInHostAliases", s.signInHostAliases);
  text("signInCanonicalHost", s.signInCanonicalHost);
  text("privacyPolicyUrl", s.privacyPolicyUrl);
  text("makerSiteUrl", s.makerSiteUrl);
  text("makerNotice", s.makerNotice);
  text("updateFeedUrl", s.updateFeedUrl);
  text("updatePublicKey", s.updatePublicKey);
  list("falMediaHostMarkers", s.falMediaHostMarkers);
  auto whole = [&](const char* key, std::uint64_t& into) {
    auto it = j.find(key);
    if (it == j.end()) return;
    if (it->is_number_unsigned()) into = it->get<std::uint64_t>();
    else problem = std::string("settings file: '") + key + "' must be a whole number";
  };
  whole("maxDownloadBytes", s.maxDownloadBytes);
  whole("batchPollFirstMs", s.batchPollFirstMs);
  whole("batchPollMaxMs", s.batchPollMaxMs);
  if (!problem.empty()) return fail(problem);
  return s;
}

}  // namespace lumora

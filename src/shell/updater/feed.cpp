/*
 * Turns the text of a release feed into a Release for one platform and decides whether what it
 * offers is newer than the version in use. newer_release looks at the offered version first and
 * goes on to parse_feed unless the offer is plainly not newer. check_signed_version then compares
 * the offer with the version found in a signature's comment, which signed_version extracts.
 * Comparisons go through parse_version, and no state is kept between calls.
 */
#include "shell/updater/feed.h"

#include "base/json_text.h"
#include "shell/updater/version.h"

namespace lumora::updater {

std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

Result<Release> parse_feed(std::string_view text, std::string_view platform) {
  auto doc = json_text::parse(text);
  if (!doc) return fail("Invalid release feed: " + doc.error());
  if (!doc->is_object()) return fail("Invalid release feed: not a JSON object");
  // A member of the wrong type reads as absent. A numeric "notes" is therefore dropped quietly,
  // while a numeric "version" or "url" fails the feed further down.
  auto text_of = [&](const json& obj, const char* key) -> std::optional<std::string> {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  Release r;
  auto version = text_of(*doc, "version");
  if (!version || !parse_version(*version)) return fail("Invalid release feed: missing or invalid version");
  // parse_version only validates here; the text is kept as the feed wrote it, so "v1.2.0" keeps
  // its "v".
  r.version = *version;
  r.notes = text_of(*doc, "notes");
  r.pub_date = text_of(*doc, "pub_date");
  auto platforms = doc->find("platforms");
  if (platforms == doc->end() || !platforms->is_object()) return fail("Invalid release feed: missing platforms");
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object())
    return fail("No update is published for " + std::string(platform));
  auto url = text_of(*entry, "url");
  auto signature = text_of(*entry, "signature");
  if (!url || url->empty() || !signature || signature->empty())
    return fail("Invalid release feed: the entry for " + std::string(platform) + " needs url and signature");
  r.url = *url;
  r.signature = *signature;
  return r;
}

Result<std::optional<Release>> newer_release(std::string_view feed_text, std::string_view current) {
  auto have = parse_version(current);
  if (!have) return fail("Invalid current version " + std::string(current));
  // An older or equal release needs no entry for this platform.
  auto doc = json_text::parse(feed_text);
  // Only a readable version that is older or equal ends here. Anything unreadable falls through,
  // so that parse_feed words the error. With current "1.2.0", an offer of "1.2.0" gives an empty
  // optional even when "platforms" is missing.
  if (doc && doc->is_object() && doc->contains("version") && (*doc)["version"].is_string()) {
    auto offered = parse_version((*doc)["version"].get<std::string>());
    if (offered && *offered <= *have) return std::optional<Release>();
  }
  LU_ASSIGN_OR_RETURN(auto release, parse_feed(feed_text));
  return std::optional<Release>(std::move(release));
}

std::optional<std::string> signed_version(std::string_view trusted_comment) {
  std::string_view rest = trusted_comment;
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    // For the last word find_first_of gives npos, and substr then takes all that is left.
    const std::string_view word = rest.substr(0, rest.find_first_of(" \t"));
    if (parse_version(word)) return std::string(word);
    rest.remove_prefix(word.size());
  }
  return std::nullopt;
}

Status check_signed_version(std::string_view trusted_comment, std::string_view offered, std::string_view current) {
  constexpr const char* kRefused = "; it was not installed";
  auto signed_text = signed_version(trusted_comment);
  if (!signed_text) return fail(std::string("The update's signature names no version") + kRefused);
  auto signed_as = parse_version(*signed_text);
  auto offered_as = parse_version(offered);
  auto have = parse_version(current);
  // Compared as versions, not as text, so "v1.0.7" matches "1.0.7". Reading *signed_as needs no
  // check, since signed_version returns only words that parse_version accepts.
  if (!offered_as || *signed_as != *offered_as) {
    return fail("The update is signed as version " + *signed_text + " but the release feed offers " +
                std::string(offered) + kRefused);
  }
  // An unreadable current version refuses the update too, as does an equal one.
  if (!have || *signed_as <= *have) {
    return fail("The update's version " + *signed_text + " is not newer than this version (" + std::string(current) +
                ")" + kRefused);
  }
  return {};
}

}  // namespace lumora::updater

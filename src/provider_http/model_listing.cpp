/*
 * Fetches a provider's model list and maps it to ModelRow values. fetch_models_for_kind resolves
 * the kind, checks the base address or key it needs, then hands over to the fetcher for its
 * family. The fetchers that make requests read replies leniently: an entry without a usable id is
 * skipped and a missing array gives an empty list, but a failed request fails the whole listing.
 * Prices and capabilities are optional on a row, and to_json leaves out what is not set.
 */
#include "provider_http/model_listing.h"

#include <array>
#include <charconv>
#include <cmath>

#include "provider_http/endpoints.h"
#include "provider_http/provider_kind.h"
#include "provider_http/provider_request.h"

namespace lumora::provider_http {
namespace {

constexpr const char* kModelsFailed = "models request failed (";
constexpr const char* kFalModelsFailed = "fal models request failed (";
// Caps a listing at ten requests, even if the service keeps reporting more pages.
constexpr int kFalMaxPages = 10;

// A missing member and one of the wrong type both give null, so callers treat either as an empty
// list.
const json* array_member(const json& reply, const char* name) {
  if (!reply.is_object()) return nullptr;
  auto it = reply.find(name);
  return it != reply.end() && it->is_array() ? &*it : nullptr;
}

const json* member(const json& obj, const char* name) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(name);
  return it == obj.end() ? nullptr : &*it;
}

// Null, a non-string and an empty string all come back as "", which lets callers skip an entry
// with a single empty() test.
std::string non_empty_string(const json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }

Result<std::vector<ModelRow>> openai_compatible(const http::Client& client, const std::string& base,
                                                const std::string& key) {
  Headers headers;
  // A user's own server may need no key; the header is then left out instead of being sent with an
  // empty token.
  if (!key.empty()) headers.emplace_back("Authorization", "Bearer " + key);
  auto reply = get_json(client, base + "/models", std::move(headers), kModelsFailed);
  if (!reply) return std::move(reply).take_error();
  std::vector<ModelRow> rows;
  if (const json* data = array_member(*reply, "data")) {
    for (const json& e : *data) {
      std::string id = non_empty_string(member(e, "id"));
      if (id.empty()) continue;
      const json* name = member(e, "name");
      // The id stands in for a name that is absent or not a string.
      ModelRow row{id, name && name->is_string() ? name->get<std::string>() : id, {}, {}};
      if (const json* pricing = member(e, "pricing")) {
        if (auto prices = prices_per_mtok(*pricing)) {
          row.input_price_per_mtok = prices->first;
          row.output_price_per_mtok = prices->second;
        }
      }
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

// A decimal text (or number) of USD per token, as USD per million tokens
// rounded to a millionth of a dollar, which drops the binary noise of the product.
std::optional<double> per_mtok(const json* v) {
  if (!v) return std::nullopt;
  double d = 0;
  if (v->is_number()) {
    d = v->get<double>();
  } else if (v->is_string()) {
    const std::string& t = v->get_ref<const std::string&>();
    if (t.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    // The whole text must be the number: in "0.5 USD" parsing stops at the space, so end falls
    // short and the price is refused.
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // from_chars also accepts "inf" and "nan", so a clean parse is not enough; negative prices are
  // refused as well.
  if (!std::isfinite(d) || d < 0) return std::nullopt;
  // Multiplying by 1e12 and dividing by 1e6 rounds at the sixth decimal: "0.00000015" per token
  // becomes 150000, then 0.15 per million.
  return std::round(d * 1e12) / 1e6;
}

Result<std::vector<ModelRow>> anthropic(const http::Client& client, const BuildSettings& s, const std::string& key) {
  auto reply = get_json(client, s.anthropicBase + "/models",
                        {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}}, kModelsFailed);
  if (!reply) return std::move(reply).take_error();
  std::vector<ModelRow> rows;
  if (const json* data = array_member(*reply, "data")) {
    for (const json& e : *data) {
      std::string id = non_empty_string(member(e, "id"));
      if (id.empty()) continue;
      const json* name = member(e, "display_name");
      // "name" is tried only when "display_name" is absent; one that is present but not a string
      // leads to the id.
      if (!name) name = member(e, "name");
      rows.push_back({id, name && name->is_string() ? name->get<std::string>() : id, {}, {}});
    }
  }
  return rows;
}

Result<std::vector<ModelRow>> google(const http::Client& client, const BuildSettings& s, const std::string& key) {
  // The key travels in the query, so it is percent-encoded; a raw "&" in it would end the
  // parameter early.
  LU_ASSIGN_OR_RETURN(auto reply, get_json(client, s.geminiBase + "/models?key=" + percent_encode(key), {}, kModelsFailed));
  std::vector<ModelRow> rows;
  if (const json* models = array_member(reply, "models")) {
    for (const json& e : *models) {
      std::string full = non_empty_string(member(e, "name"));
      std::string_view id = full;
      // Entries outside "models/" are not listed. The prefix is stripped even when repeated, so
      // "models/x" gives "x", and a bare "models/" is left empty and skipped.
      if (id.size() <= 6 || !id.starts_with("models/")) continue;
      while (id.starts_with("models/")) id.remove_prefix(7);
      if (id.empty()) continue;
      const json* display = member(e, "displayName");
      rows.push_back({std::string(id), display && display->is_string() ? display->get<std::string>() : std::string(id),
                      {}, {}});
    }
  }
  return rows;
}

Result<std::vector<ModelRow>> cohere(const http::Client& client, const BuildSettings& s, const std::string& key) {
  auto reply =
      get_json(client, s.cohereListBase + "/models?page_size=200", {{"Authorization", "Bearer " + key}}, kModelsFailed);
  if (!reply) return std::move(reply).take_error();
  std::vector<ModelRow> rows;
  if (const json* models = array_member(*reply, "models")) {
    for (const json& e : *models) {
      const json* endpoints = member(e, "endpoints");
      // An entry is filtered only if it states its endpoints: without the array it is kept, with
      // an empty array it is dropped.
      if (endpoints && endpoints->is_array()) {
        bool chat = false;
        for (const json& ep : *endpoints) chat = chat || (ep.is_string() && ep.get<std::string>() == "chat");
        if (!chat) continue;
      }
      std::string name = non_empty_string(member(e, "name"));
      if (name.empty()) continue;
      rows.push_back({name, name, {}, {}});
    }
  }
  return rows;
}

// Follows the service's cursor from page to page, adding to one list. A failure on a later page
// discards the rows already gathered.
Result<std::vector<ModelRow>> fal(const http::Client& client, const BuildSettings& s, const std::string& key) {
  std::vector<ModelRow> rows;
  std::optional<std::string> cursor;
  for (int page = 0; page < kFalMaxPages; ++page) {
    std::string url = s.falModelSearchUrl;
    // Joined with "&", so the configured search address must already contain a query.
    if (cursor) url += "&cursor=" + percent_encode(*cursor);
    auto reply = get_json(client, url, {{"Authorization", "Key " + key}}, kFalModelsFailed);
    if (!reply) return std::move(reply).take_error();
    if (const json* models = array_member(*reply, "models")) {
      for (const json& e : *models) {
        std::string id = extract_fal_endpoint_id(e);
        if (id.empty()) continue;
        ModelRow row{id, id, {}, {}};
        const json* metadata = member(e, "metadata");
        if (metadata && metadata->is_object()) {
          const json* category = member(*metadata, "category");
          if (category && category->is_string()) row.category = category->get<std::string>();
          const json* display = member(*metadata, "display_name");
          if (display && display->is_string()) row.name = display->get<std::string>();
        }
        // Without a category the capabilities stay unset, which differs from a blank category,
        // inferred as "unknown".
        if (row.category) row.capabilities = infer_fal_capabilities(*row.category);
        rows.push_back(std::move(row));
      }
    }
    const json* next = member(*reply, "next_cursor");
    cursor = next && next->is_string() ? std::optional(next->get<std::string>()) : std::nullopt;
    const json* more = member(*reply, "has_more");
    // Going on takes both has_more set to true and a string cursor; without a new cursor the next
    // request would fetch the first page again.
    if (!(more && more->is_boolean() && more->get<bool>() && cursor)) break;
  }
  return rows;
}

// A fixed list with the id as the name; no request is made.
std::vector<ModelRow> perplexity_static() {
  std::vector<ModelRow> rows;
  for (const char* id : {"sonar", "sonar-pro", "sonar-reasoning", "sonar-reasoning-pro", "sonar-deep-research"}) {
    rows.push_back({id, id, {}, {}});
  }
  return rows;
}

}  // namespace

// Both prices or none: if either is missing or unreadable the pair is dropped. "0" is a valid
// price, so a free model yields 0 and 0.
std::optional<std::pair<double, double>> prices_per_mtok(const json& pricing) {
  auto in = per_mtok(member(pricing, "prompt"));
  auto out = per_mtok(member(pricing, "completion"));
  if (!in || !out) return std::nullopt;
  return std::pair{*in, *out};
}

json to_json(const ModelCapabilities& c) {
  return json{{"modality", c.modality},
              {"output_text", c.output_text},
              {"output_image", c.output_image},
              {"output_video", c.output_video},
              {"output_audio", c.output_audio},
              {"accepts_file_input", c.accepts_file_input},
              {"accepts_image_input", c.accepts_image_input},
              {"streaming_capable", c.streaming_capable}};
}

json to_json(const ModelRow& row) {
  json out{{"id", row.id}, {"name", row.name}};
  if (row.category) out["category"] = *row.category;
  if (row.capabilities) out["capabilities"] = to_json(*row.capabilities);
  // Written only as a pair; an unknown price is an absent member, not null or 0.
  if (row.input_price_per_mtok && row.output_price_per_mtok) {
    out["inputPricePerMTok"] = *row.input_price_per_mtok;
    out["outputPricePerMTok"] = *row.output_price_per_mtok;
  }
  return out;
}

// The order of the checks matters. A kind with a user base needs the address but may lack a key;
// the other kinds need a key and ignore base_url. The key test precedes the static catalogue, so
// even that list, which calls nobody, is refused without one.
Result<std::vector<ModelRow>> fetch_models_for_kind(const http::Client& client, const BuildSettings& settings,
                                                    std::string_view kind_text,
                                                    const std::optional<std::string>& key,
                                                    std::string_view base_url) {
  LU_ASSIGN_OR_RETURN(auto kind, normalize_provider_kind(kind_text));
  if (kind->user_base) {
    if (base_url.empty()) return fail(kBaseUrlRequired);
    // "/models" is appended directly, so base_url should arrive without a trailing slash, as
    // check_base_url returns it.
    return openai_compatible(client, std::string(base_url), key.value_or(""));
  }
  if (!key || key->empty()) return fail(kListingKeyRequired);
  if (kind->static_catalogue) return perplexity_static();
  switch (kind->family) {
    case Family::Anthropic: return anthropic(client, settings, *key);
    case Family::Gemini: return google(client, settings, *key);
    case Family::Cohere: return cohere(client, settings, *key);
    case Family::Fal: return fal(client, settings, *key);
    // Named instead of covered by a default label, so a compiler can warn when a new Family value
    // is not handled.
    case Family::OpenAiCompatible: break;
  }
  // Trimmed because "/models" follows: a base ending in "/v1/" would otherwise give "/v1//models".
  return openai_compatible(client, trim_base(openai_compatible_base(settings, kind->id)), *key);
}

// The first name present decides, even if its value is unusable: {"endpoint_id":5,"id":"a"} gives
// an empty id, and fal() then skips the entry.
std::string extract_fal_endpoint_id(const json& element) {
  if (!element.is_object()) return {};
  for (const char* name : {"endpoint_id", "endpointId", "model_id", "modelId", "id"}) {
    auto it = element.find(name);
    if (it == element.end()) continue;
    if (!it->is_string()) return {};
    return std::string(trim_unicode_space(it->get_ref<const std::string&>()));
  }
  return {};
}

// Maps a category to a modality and flags by exact match after trimming and lower-casing, so "
// Text-To-Image " counts as "text-to-image". The branches only switch flags on; the others keep
// their member defaults.
ModelCapabilities infer_fal_capabilities(std::string_view category) {
  // Every category in the table is ASCII, and no non-ASCII character lowers
  // to one of its letters, so ASCII lower-casing decides the same as Unicode.
  std::string c(trim_unicode_space(category));
  // The cast matters: std::tolower is undefined for negative values, which a plain char can hold
  // for non-ASCII bytes.
  for (char& ch : c) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));

  ModelCapabilities m;
  if (c.empty()) {
    m.modality = "unknown";
  } else if (c == "chat" || c == "text-generation") {
    m.modality = "text";
    m.output_text = m.streaming_capable = true;
  } else if (c == "multimodal") {
    // Multimodal models are filed under "text" because text is the output set here; file input is
    // what sets them apart from "chat".
    m.modality = "text";
    m.output_text = m.accepts_file_input = m.streaming_capable = true;
  } else if (c == "text-to-image") {
    m.modality = "image";
    m.output_image = true;
  } else if (c == "text-to-video") {
    m.modality = "video";
    m.output_video = m.accepts_file_input = true;
  } else if (c == "text-to-audio") {
    m.modality = "audio";
    m.output_audio = m.accepts_file_input = true;
  } else if (c == "image-to-image") {
    m.modality = "image";
    m.output_image = m.accepts_file_input = m.accepts_image_input = true;
  } else if (c == "image-to-video") {
    m.modality = "video";
    m.output_video = m.accepts_file_input = m.accepts_image_input = true;
  } else if (c == "audio-to-audio") {
    m.modality = "audio";
    m.output_audio = m.accepts_file_input = true;
  } else if (c == "video") {
    m.modality = "video";
    m.output_video = true;
  } else if (c == "audio") {
    m.modality = "audio";
    m.output_audio = true;
  } else {
    // A category that is given but not in the table; "unknown" is kept for a blank one.
    m.modality = "other";
  }
  return m;
}

}  // namespace lumora::provider_http

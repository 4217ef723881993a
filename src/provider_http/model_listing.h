#pragma once
// Model catalogues: one adapter per provider family, all returning ModelRow.

#include <optional>
#include <string>
#include <vector>

#include "base/build_settings.h"
#include "base/json_text.h"
#include "base/result.h"
#include "http/http_client.h"

namespace lumora::provider_http {

struct ModelCapabilities {
  std::string modality;
  bool output_text = false;
  bool output_image = false;
  bool output_video = false;
  bool output_audio = false;
  bool accepts_file_input = false;
  bool accepts_image_input = false;
  bool streaming_capable = false;

  bool operator==(const ModelCapabilities&) const = default;
};

struct ModelRow {
  std::string id;
  std::string name;
  std::optional<std::string> category;  // fal.ai only
  std::optional<ModelCapabilities> capabilities;  // fal.ai rows with a category only
  // USD per million tokens; both or neither, where the listing has prices.
  std::optional<double> input_price_per_mtok = std::nullopt;
  std::optional<double> output_price_per_mtok = std::nullopt;
};

// OpenRouter's "pricing" member ({"prompt": "0.000003", "completion":
// "0.000015"}, decimal texts in USD per token) as USD per million tokens
// (input, output); nothing unless both are non-negative numbers.
std::optional<std::pair<double, double>> prices_per_mtok(const json& pricing);

json to_json(const ModelRow& row);
json to_json(const ModelCapabilities& caps);

inline constexpr const char* kListingKeyRequired = "API key is required for this provider. Add a key and save.";

// Recognises `kind`, requires a non-empty key (or, for a kind with a base of
// the user's, `base_url`), then asks the provider (no request for
// Perplexity). Safe to call from any thread; holds no lock.
Result<std::vector<ModelRow>> fetch_models_for_kind(const http::Client& client, const BuildSettings& settings,
                                                    std::string_view kind, const std::optional<std::string>& key,
                                                    std::string_view base_url = {});

// The first of endpoint_id, endpointId, model_id, modelId, id that is present,
// trimmed when it is a string; empty otherwise.
std::string extract_fal_endpoint_id(const json& element);

ModelCapabilities infer_fal_capabilities(std::string_view category);

}  // namespace lumora::provider_http

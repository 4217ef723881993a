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
};

json to_json(const ModelRow& row);
json to_json(const ModelCapabilities& caps);

inline constexpr const char* kListingKeyRequired = "API key is required for this provider. Add a key and save.";

// Recognises `kind`, requires a non-empty key, then asks the provider (no
// request for Perplexity). Safe to call from any thread; holds no lock.
Result<std::vector<ModelRow>> fetch_models_for_kind(const http::Client& client, const BuildSettings& settings,
                                                    std::string_view kind, const std::optional<std::string>& key);

// The first of endpoint_id, endpointId, model_id, modelId, id that is present,
// trimmed when it is a string; empty otherwise.
std::string extract_fal_endpoint_id(const json& element);

ModelCapabilities infer_fal_capabilities(std::string_view category);

}  // namespace lumora::provider_http

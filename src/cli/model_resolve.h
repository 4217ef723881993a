#pragma once
// Turns the names a run file or scenario gives its models into accounts the
// run can call: a saved provider of the data directory with its key from the
// vault, or, for "kind:model-id" with no such provider, the key in
// LUMORA_API_KEY_<KIND>.

#include <functional>
#include <optional>
#include <string>

#include "cli/cli_core.h"
#include "runs/run_engine.h"

namespace lumora::cli {

// Reads an environment variable; empty or unset is none.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

class ModelResolver {
 public:
  // Reads the providers and saved models once.
  static Result<ModelResolver> load(Core& core, EnvLookup env);

  // "kind:model-id", "saved:Display name" or "providerId::modelId".
  Result<runs::RunModel> resolve(const std::string& text);

  // LUMORA_API_KEY_OPENAI for "openai".
  static std::string env_key_name(std::string_view kind);

 private:
  ModelResolver(Core& core, json providers, json saved, EnvLookup env)
      : core_(&core), providers_(std::move(providers)), saved_(std::move(saved)), env_(std::move(env)) {}
  Result<runs::RunModel> through_provider(const std::string& provider_id, const std::string& model_id,
                                          const std::string& label);
  std::optional<runs::Prices> prices_of(const std::string& provider_id, const std::string& model_id) const;
  const json* provider(const std::string& id) const;

  Core* core_;
  json providers_;
  json saved_;
  EnvLookup env_;
};

}  // namespace lumora::cli

#include "cli/model_resolve.h"

#include "base/text.h"
#include "db/provider_access.h"
#include "provider_http/provider_kind.h"
#include "runs/members.h"

namespace lumora::cli {

using runs::text_member;
std::string ModelResolver::env_key_name(std::string_view kind) {
  std::string out = "LUMORA_API_KEY_";
  for (char c : kind) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

Result<ModelResolver> ModelResolver::load(Core& core, EnvLookup env) {
  LU_ASSIGN_OR_RETURN(auto providers, core.invoke("providers_list", json::object()));
  LU_ASSIGN_OR_RETURN(auto saved, core.invoke("saved_models_list", json::object()));
  return ModelResolver(core, std::move(providers), std::move(saved), std::move(env));
}

const json* ModelResolver::provider(const std::string& id) const {
  for (const auto& p : providers_) {
    if (text_member(p, "id") == id) return &p;
  }
  return nullptr;
}

std::optional<runs::Prices> ModelResolver::prices_of(const std::string& provider_id,
                                                     const std::string& model_id) const {
  for (const auto& m : saved_) {
    if (text_member(m, "providerId") != provider_id || text_member(m, "modelId") != model_id) continue;
    auto in = m.find("inputPricePerMTok");
    auto out = m.find("outputPricePerMTok");
    if (in != m.end() && out != m.end() && in->is_number() && out->is_number()) {
      return runs::Prices{in->get<double>(), out->get<double>()};
    }
  }
  return std::nullopt;
}

Result<runs::RunModel> ModelResolver::through_provider(const std::string& provider_id, const std::string& model_id,
                                                       const std::string& label) {
  auto& state = core_->state();
  Result<db::ProviderAccess> access = [&]() -> Result<db::ProviderAccess> {
    LU_ASSIGN_OR_RETURN(auto guard, state.db.lock());
    return db::read_provider_access(guard, state.data_dir, provider_id);
  }();
  if (!access) return fail("provider \"" + provider_id + "\": " + access.error());
  runs::RunModel m;
  m.provider_id = provider_id;
  m.model_id = model_id;
  m.model_key = provider_id + "::" + model_id;
  m.label = label;
  m.target = calls::ChatTarget{provider_id, access->kind, std::move(access->key), access->max_parallel_requests,
                               access->max_attempts};
  m.base_url = std::move(access->base_url);
  m.prices = prices_of(provider_id, model_id);
  return m;
}

Result<runs::RunModel> ModelResolver::resolve(const std::string& text) {
  LU_ASSIGN_OR_RETURN(auto name, runs::parse_model_name(text));
  if (name.kind == "saved") {
    const json* found = nullptr;
    int loose = 0;
    for (const auto& m : saved_) {
      if (text_member(m, "displayName") == name.rest) {
        found = &m;
        break;
      }
    }
    if (!found) {
      for (const auto& m : saved_) {
        if (ascii_lower(text_member(m, "displayName")) == ascii_lower(name.rest)) {
          found = &m;
          ++loose;
        }
      }
      if (loose > 1) return fail("more than one saved model is called \"" + name.rest + "\"");
    }
    if (!found) return fail("no saved model is called \"" + name.rest + "\" (see lumora models list)");
    return through_provider(text_member(*found, "providerId"), text_member(*found, "modelId"),
                            text_member(*found, "displayName"));
  }
  if (name.kind == "key") {
    const auto at = name.rest.find("::");
    const std::string provider_id = name.rest.substr(0, at);
    const std::string model_id = name.rest.substr(at + 2);
    const json* p = provider(provider_id);
    if (!p) return fail("no provider has the id \"" + provider_id + "\" (see lumora models list)");
    std::string provider_name = text_member(*p, "name");
    if (is_blank(provider_name)) provider_name = provider_id;
    std::string label = provider_name + "::" + model_id;
    for (const auto& m : saved_) {
      if (text_member(m, "providerId") == provider_id && text_member(m, "modelId") == model_id) {
        label = text_member(m, "displayName");
        break;
      }
    }
    return through_provider(provider_id, model_id, label);
  }
  LU_ASSIGN_OR_RETURN(const provider_http::ProviderKind* kind, provider_http::normalize_provider_kind(name.kind));
  // A saved provider of the kind wins, the one with a key first.
  const json* chosen = nullptr;
  for (const auto& p : providers_) {
    if (text_member(p, "provider_kind") != kind->id) continue;
    const bool keyed = p.value("has_api_key", false);
    if (!chosen || (keyed && !chosen->value("has_api_key", false))) chosen = &p;
  }
  if (chosen) return through_provider(text_member(*chosen, "id"), name.rest, text);
  const std::string variable = env_key_name(kind->id);
  auto key = env_ ? env_(variable) : std::nullopt;
  if (kind->user_base) {
    return fail("an OpenAI-compatible endpoint needs its base URL: add it in the app and name it as \"saved:…\" or "
                "\"providerId::model\"");
  }
  if (!key) {
    return fail("no " + std::string(kind->label) + " provider in the data directory and " + variable + " is not set");
  }
  runs::RunModel m;
  m.provider_id = std::string(kind->id);
  m.model_id = name.rest;
  m.model_key = m.provider_id + "::" + name.rest;
  m.label = text;
  m.target = calls::ChatTarget{"env:" + std::string(kind->id), std::string(kind->id), std::move(key),
                               db::kDefaultMaxParallelRequests, db::kDefaultMaxAttempts};
  return m;
}

}  // namespace lumora::cli

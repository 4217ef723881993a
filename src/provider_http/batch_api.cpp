// The batch services by kind: which kinds have one, their documented limits,
// and the family each call goes to.

#include "provider_http/batch_api.h"

#include <array>
#include <utility>

#include "provider_http/batch_families.h"
#include "provider_http/batch_wire.h"
#include "provider_http/endpoints.h"
#include "provider_http/provider_kind.h"

namespace lumora::provider_http {
namespace {

using batch_family::Call;

constexpr std::array<std::pair<BatchState, std::string_view>, 7> kStateNames = {{
    {BatchState::Queued, "queued"},
    {BatchState::Running, "running"},
    {BatchState::Ended, "ended"},
    {BatchState::Failed, "failed"},
    {BatchState::Expired, "expired"},
    {BatchState::Cancelling, "cancelling"},
    {BatchState::Cancelled, "cancelled"},
}};

struct Limits {
  std::string_view kind;
  std::size_t items;
  std::size_t bytes;
  bool per_model;  // one batch holds the requests of one model
};

// As each provider documents them (MB as 10^6 bytes, the smaller reading).
// Mistral documents jobs of up to a million requests and files of 512 MB;
// Gemini documents no count for inline batches, only their 20 MB, so the
// count there is a ceiling of our own. xAI documents no limit on a batch,
// only that batches over 100,000 requests may be slowed and that one call
// adds at most 25 MB; its 200 MB is ours, like OpenAI's.
constexpr std::array<Limits, 7> kLimits = {{
    {"openai", 50'000, 200'000'000, false},
    {"groq", 50'000, 200'000'000, false},
    {"mistral", 1'000'000, 512'000'000, true},
    {"anthropic", 100'000, 256'000'000, false},
    {"google", 1'000'000, 20'000'000, true},
    {"openrouter", 5'000, 200'000'000, true},
    {"xai", 100'000, 200'000'000, false},
}};

const Limits* limits_of(std::string_view kind) {
  kind = trim_unicode_space(kind);
  for (const Limits& l : kLimits) {
    if (l.kind == kind) return &l;
  }
  return nullptr;
}

Result<Call> call_for(const http::Client& client, const BuildSettings& settings, const BatchTarget& target) {
  LU_ASSIGN_OR_RETURN(const ProviderKind* kind, normalize_provider_kind(target.kind));
  if (!has_batch_service(kind->id)) {
    return fail(std::string(kind->label) + " has no batch service here; its calls run live.");
  }
  LU_ASSIGN_OR_RETURN(std::string key, batch_wire::required_key(target));
  switch (kind->family) {
    case Family::Anthropic:
      return Call{client, settings, *kind, trim_base(settings.anthropicBase),
                  {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}}};
    case Family::Gemini:
      // In a header, so the key is never part of an address.
      return Call{client, settings, *kind, trim_base(settings.geminiBase), {{"x-goog-api-key", key}}};
    default:
      return Call{client, settings, *kind, trim_base(openai_compatible_base(settings, kind->id)),
                  {{"Authorization", "Bearer " + key}}};
  }
}

// The OpenAI-compatible kinds with a service of their own.
enum class Own { None, Mistral, OpenRouter, Xai };
Own own_service(const Call& call) {
  if (call.kind.id == "mistral") return Own::Mistral;
  if (call.kind.id == "openrouter") return Own::OpenRouter;
  if (call.kind.id == "xai") return Own::Xai;
  return Own::None;
}

}  // namespace

std::string_view batch_state_name(BatchState state) {
  for (const auto& [s, name] : kStateNames) {
    if (s == state) return name;
  }
  return "queued";
}

std::optional<BatchState> batch_state_of(std::string_view name) {
  for (const auto& [s, n] : kStateNames) {
    if (n == name) return s;
  }
  return std::nullopt;
}

bool batch_state_final(BatchState state) {
  return state == BatchState::Ended || state == BatchState::Failed || state == BatchState::Expired ||
         state == BatchState::Cancelled;
}

bool has_batch_service(std::string_view kind) { return limits_of(kind) != nullptr; }

bool batch_per_model(std::string_view kind) {
  const Limits* l = limits_of(kind);
  return l && l->per_model;
}

std::size_t batch_max_items(std::string_view kind) {
  const Limits* l = limits_of(kind);
  return l ? l->items : 0;
}

std::size_t batch_max_bytes(std::string_view kind) {
  const Limits* l = limits_of(kind);
  return l ? l->bytes : 0;
}

double batch_price_factor(std::string_view kind) { return has_batch_service(kind) ? 0.5 : 1.0; }

Result<std::string> batch_submit(const http::Client& client, const BuildSettings& settings,
                                 const BatchTarget& target, const std::vector<BatchItem>& items) {
  LU_ASSIGN_OR_RETURN(Call call, call_for(client, settings, target));
  switch (call.kind.family) {
    case Family::Anthropic: return batch_family::anthropic_submit(call, items);
    case Family::Gemini: return batch_family::gemini_submit(call, items);
    default: break;
  }
  switch (own_service(call)) {
    case Own::Mistral: return batch_family::mistral_submit(call, items);
    case Own::OpenRouter: return batch_family::openrouter_submit(call, items);
    case Own::Xai: return batch_family::xai_submit(call, items);
    default: return batch_family::openai_submit(call, items);
  }
}

Result<BatchStatus> batch_status(const http::Client& client, const BuildSettings& settings,
                                 const BatchTarget& target, const std::string& remote_id) {
  LU_ASSIGN_OR_RETURN(Call call, call_for(client, settings, target));
  switch (call.kind.family) {
    case Family::Anthropic: return batch_family::anthropic_status(call, remote_id);
    case Family::Gemini: return batch_family::gemini_status(call, remote_id);
    default: break;
  }
  switch (own_service(call)) {
    case Own::Mistral: return batch_family::mistral_status(call, remote_id);
    case Own::OpenRouter: return batch_family::openrouter_status(call, remote_id);
    case Own::Xai: return batch_family::xai_status(call, remote_id);
    default: return batch_family::openai_status(call, remote_id);
  }
}

Status batch_results(const http::Client& client, const BuildSettings& settings, const BatchTarget& target,
                     const std::string& remote_id, const BatchStatus& status,
                     const std::function<void(BatchItemResult)>& each) {
  LU_ASSIGN_OR_RETURN(Call call, call_for(client, settings, target));
  switch (call.kind.family) {
    case Family::Anthropic: return batch_family::anthropic_results(call, status, each);
    case Family::Gemini: return batch_family::gemini_results(call, remote_id, each);
    default: break;
  }
  switch (own_service(call)) {
    case Own::OpenRouter: return batch_family::openrouter_results(call, remote_id, each);
    case Own::Xai: return batch_family::xai_results(call, remote_id, each);
    default: return batch_family::read_result_files(call, status, each);
  }
}

Status batch_cancel(const http::Client& client, const BuildSettings& settings, const BatchTarget& target,
                    const std::string& remote_id) {
  LU_ASSIGN_OR_RETURN(Call call, call_for(client, settings, target));
  switch (call.kind.family) {
    case Family::Anthropic: return batch_family::anthropic_cancel(call, remote_id);
    case Family::Gemini: return batch_family::gemini_cancel(call, remote_id);
    default: break;
  }
  switch (own_service(call)) {
    case Own::Mistral: return batch_family::mistral_cancel(call, remote_id);
    case Own::OpenRouter: return batch_family::openrouter_cancel(call, remote_id);
    case Own::Xai: return batch_family::xai_cancel(call, remote_id);
    default: return batch_family::openai_cancel(call, remote_id);
  }
}

}  // namespace lumora::provider_http

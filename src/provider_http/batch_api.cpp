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

using batch_family::Each;

// One documented batch API: its four calls, in one shape.
struct Service {
  Result<std::string> (*submit)(const Call&, const std::vector<BatchItem>&);
  Result<BatchStatus> (*status)(const Call&, const std::string& id);
  Status (*results)(const Call&, const std::string& id, const BatchStatus&, const Each&);
  Status (*cancel)(const Call&, const std::string& id);
};

namespace bf = batch_family;
// Results come from the files the status names, or from the batch by its id.
constexpr Service kOpenAi{bf::openai_submit, bf::openai_status,
                          [](const Call& c, const std::string&, const BatchStatus& st, const Each& each) {
                            return bf::read_result_files(c, st, each);
                          },
                          bf::openai_cancel};
constexpr Service kMistral{bf::mistral_submit, bf::mistral_status, kOpenAi.results, bf::mistral_cancel};
constexpr Service kOpenRouter{bf::openrouter_submit, bf::openrouter_status,
                              [](const Call& c, const std::string& id, const BatchStatus&, const Each& each) {
                                return bf::openrouter_results(c, id, each);
                              },
                              bf::openrouter_cancel};
constexpr Service kXai{bf::xai_submit, bf::xai_status,
                       [](const Call& c, const std::string& id, const BatchStatus&, const Each& each) {
                         return bf::xai_results(c, id, each);
                       },
                       bf::xai_cancel};
constexpr Service kAnthropic{bf::anthropic_submit, bf::anthropic_status,
                             [](const Call& c, const std::string&, const BatchStatus& st, const Each& each) {
                               return bf::anthropic_results(c, st, each);
                             },
                             bf::anthropic_cancel};
constexpr Service kGemini{bf::gemini_submit, bf::gemini_status,
                          [](const Call& c, const std::string& id, const BatchStatus&, const Each& each) {
                            return bf::gemini_results(c, id, each);
                          },
                          bf::gemini_cancel};

struct Limits {
  std::string_view kind;
  std::size_t items;
  std::size_t bytes;
  bool per_model;  // one batch holds the requests of one model
  const Service* service;
};

// As each provider documents them (MB as 10^6 bytes, the smaller reading).
// Mistral documents jobs of up to a million requests and files of 512 MB;
// Gemini documents no count for inline batches, only their 20 MB, so the
// count there is a ceiling of our own. xAI documents no limit on a batch,
// only that batches over 100,000 requests may be slowed and that one call
// adds at most 25 MB; its 200 MB is ours, like OpenAI's.
constexpr std::array<Limits, 7> kLimits = {{
    {"openai", 50'000, 200'000'000, false, &kOpenAi},
    {"groq", 50'000, 200'000'000, false, &kOpenAi},
    {"mistral", 1'000'000, 512'000'000, true, &kMistral},
    {"anthropic", 100'000, 256'000'000, false, &kAnthropic},
    {"google", 1'000'000, 20'000'000, true, &kGemini},
    {"openrouter", 5'000, 200'000'000, true, &kOpenRouter},
    {"xai", 100'000, 200'000'000, false, &kXai},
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

// The service of a call's kind; call_for has checked that there is one.
const Service& service_of(const Call& call) { return *limits_of(call.kind.id)->service; }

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
  return service_of(call).submit(call, items);
}

Result<BatchStatus> batch_status(const http::Client& client, const BuildSettings& settings,
                                 const BatchTarget& target, const std::string& remote_id) {
  LU_ASSIGN_OR_RETURN(Call call, call_for(client, settings, target));
  return service_of(call).status(call, remote_id);
}

Status batch_results(const http::Client& client, const BuildSettings& settings, const BatchTarget& target,
                     const std::string& remote_id, const BatchStatus& status,
                     const std::function<void(BatchItemResult)>& each) {
  LU_ASSIGN_OR_RETURN(Call call, call_for(client, settings, target));
  return service_of(call).results(call, remote_id, status, each);
}

Status batch_cancel(const http::Client& client, const BuildSettings& settings, const BatchTarget& target,
                    const std::string& remote_id) {
  LU_ASSIGN_OR_RETURN(Call call, call_for(client, settings, target));
  return service_of(call).cancel(call, remote_id);
}

}  // namespace lumora::provider_http

// TEMPORARY: stands in for the batch API until its implementation is merged,
// so the core links. Delete this file at that merge. No kind has a service
// here and every request fails; only the state names, which the header
// fixes, are spelled out.
#include "provider_http/batch_api.h"

namespace lumora::provider_http {

namespace {
constexpr const char* kNotBuilt = "not built";
}

std::string_view batch_state_name(BatchState state) {
  switch (state) {
    case BatchState::Queued: return "queued";
    case BatchState::Running: return "running";
    case BatchState::Ended: return "ended";
    case BatchState::Failed: return "failed";
    case BatchState::Expired: return "expired";
    case BatchState::Cancelling: return "cancelling";
    case BatchState::Cancelled: return "cancelled";
  }
  return "queued";
}

std::optional<BatchState> batch_state_of(std::string_view name) {
  for (auto s : {BatchState::Queued, BatchState::Running, BatchState::Ended, BatchState::Failed, BatchState::Expired,
                 BatchState::Cancelling, BatchState::Cancelled}) {
    if (batch_state_name(s) == name) return s;
  }
  return std::nullopt;
}

bool batch_state_final(BatchState state) {
  return state == BatchState::Ended || state == BatchState::Failed || state == BatchState::Expired ||
         state == BatchState::Cancelled;
}

bool has_batch_service(std::string_view) { return false; }
std::size_t batch_max_items(std::string_view) { return 0; }
std::size_t batch_max_bytes(std::string_view) { return 0; }
double batch_price_factor(std::string_view) { return 1.0; }

Result<std::string> batch_submit(const http::Client&, const BuildSettings&, const BatchTarget&,
                                 const std::vector<BatchItem>&) {
  return fail(kNotBuilt);
}

Result<BatchStatus> batch_status(const http::Client&, const BuildSettings&, const BatchTarget&, const std::string&) {
  return fail(kNotBuilt);
}

Status batch_results(const http::Client&, const BuildSettings&, const BatchTarget&, const std::string&,
                     const BatchStatus&, const std::function<void(BatchItemResult)>&) {
  return fail(kNotBuilt);
}

Status batch_cancel(const http::Client&, const BuildSettings&, const BatchTarget&, const std::string&) {
  return fail(kNotBuilt);
}

}  // namespace lumora::provider_http

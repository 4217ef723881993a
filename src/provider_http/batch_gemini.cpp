// Gemini's batch mode with inline requests: one model per batch, the batch a
// long-running operation "batches/…", the answers inline in the batch itself.

#include "base/percent.h"
#include "provider_http/batch_families.h"
#include "provider_http/batch_wire.h"
#include "provider_http/chat.h"

namespace lumora::provider_http::batch_family {
namespace {

using namespace batch_wire;

// An inline batch holds at most 20 MB of requests; its answers come inside
// the batch's own document, which is read whole, so it has a cap of its own.
constexpr std::size_t kBatchDocumentMax = 512 * http::kMiB;

std::string batch_path(std::string_view id) {
  if (id.starts_with("batches/")) id.remove_prefix(8);
  return "/batches/" + percent_encode(id);
}

std::optional<BatchState> gemini_state(std::string_view s) {
  // BATCH_STATE_* in the REST reference; the SDK guides spell them JOB_STATE_*.
  if (s.starts_with("BATCH_STATE_")) {
    s.remove_prefix(12);
  } else if (s.starts_with("JOB_STATE_")) {
    s.remove_prefix(10);
  } else {
    return std::nullopt;
  }
  if (s == "UNSPECIFIED" || s == "PENDING") return BatchState::Queued;
  if (s == "RUNNING") return BatchState::Running;
  if (s == "SUCCEEDED") return BatchState::Ended;
  if (s == "FAILED") return BatchState::Failed;
  if (s == "CANCELLED") return BatchState::Cancelled;
  if (s == "EXPIRED") return BatchState::Expired;
  return std::nullopt;
}

// The batch is an operation: its fields sit under "metadata", its answers
// under "response"; a batch read as itself has them at the top.
const json& batch_of(const json& reply) {
  const json* meta = member(reply, "metadata");
  return meta && meta->is_object() && member(*meta, "state") ? *meta : reply;
}

const json* inlined_responses(const json& reply) {
  for (const json* at : {path(reply, {"response", "inlinedResponses", "inlinedResponses"}),
                         path(reply, {"metadata", "output", "inlinedResponses", "inlinedResponses"}),
                         path(reply, {"output", "inlinedResponses", "inlinedResponses"})}) {
    if (at && at->is_array()) return at;
  }
  return nullptr;
}

Result<json> get_batch(const Call& call, const std::string& id, const char* opening) {
  http::Request request = request_of("GET", call.base + batch_path(id), call.auth);
  request.max_body = kBatchDocumentMax;
  return send_json(call.client, request, opening);
}

}  // namespace

Result<std::string> gemini_submit(const Call& call, const std::vector<BatchItem>& items) {
  LU_TRY(check_items(items, true));
  std::string requests;
  for (std::size_t i = 0; i < items.size(); ++i) {
    ChatInput in{items[i].model_id, items[i].messages, items[i].parameters};
    if (i) requests += ',';
    json_text::append_text(requests, json{{"metadata", {{"key", items[i].custom_id}}},
                                          {"request", google_request(call.settings, in, "").body}});
  }
  LU_TRY(check_limits(call.kind.id, items.size(), requests.size()));
  std::string body = R"({"batch":{"display_name":"lumora batch","input_config":{"requests":{"requests":[)";
  body += requests;
  body += "]}}}}";
  const std::string& model = items.front().model_id;
  std::string model_path = model.size() > 6 && model.starts_with("models/") ? model : "models/" + model;
  Headers headers = call.auth;
  headers.emplace_back("Content-Type", "application/json");
  http::Request request = request_of("POST", call.base + "/" + model_path + ":batchGenerateContent", std::move(headers),
                        std::move(body));
  LU_ASSIGN_OR_RETURN(json reply, send_json(call.client, request, kSubmitFailed));
  std::string name = string_at(reply, {"name"});
  if (!name.starts_with("batches/") || name.size() == 8) {
    return fail(malformed(kSubmitFailed, "the reply names no batch", json_text::to_text(reply), request));
  }
  return name.substr(8);
}

Result<BatchStatus> gemini_status(const Call& call, const std::string& id) {
  LU_ASSIGN_OR_RETURN(json reply, get_batch(call, id, kStatusFailed));
  const json& batch = batch_of(reply);
  const std::string name = string_at(batch, {"state"});
  auto state = gemini_state(name);
  if (!state) {
    http::Request shown = request_of("GET", call.base + batch_path(id), call.auth);
    return fail(malformed(kStatusFailed, "unknown batch state '" + name + "'", json_text::to_text(reply), shown));
  }
  BatchStatus out;
  out.state = *state;
  out.total = count_at(batch, {"batchStats", "requestCount"});
  out.succeeded = count_at(batch, {"batchStats", "successfulRequestCount"});
  out.failed = count_at(batch, {"batchStats", "failedRequestCount"});
  out.message = string_at(reply, {"error", "message"});
  out.result_ref = json{{"batch", id.starts_with("batches/") ? id : "batches/" + id}};
  return out;
}

Status gemini_results(const Call& call, const std::string& id, const Each& each) {
  LU_ASSIGN_OR_RETURN(json reply, get_batch(call, id, kResultsFailed));
  const json* responses = inlined_responses(reply);
  if (!responses) return {};
  std::size_t index = 0;
  for (const json& r : *responses) {
    BatchItemResult out;
    out.custom_id = string_at(r, {"metadata", "key"});
    // Answers come in the order of the requests; one without its key is named by position.
    if (out.custom_id.empty()) out.custom_id = "#" + std::to_string(index);
    ++index;
    if (const json* error = member(r, "error")) {
      out.error = string_at(*error, {"message"});
      if (out.error.empty()) out.error = "Request failed";
    } else if (const json* response = member(r, "response")) {
      out.ok = true;
      out.text = extract_google_text(*response);
      out.usage = extract_google_usage(*response);
    } else {
      out.error = "Request failed: no answer";
    }
    each(std::move(out));
  }
  return {};
}

Status gemini_cancel(const Call& call, const std::string& id) {
  http::Request request = request_of("POST", call.base + batch_path(id) + ":cancel", call.auth);
  return send_ok(call.client, request, kCancelFailed);
}

}  // namespace lumora::provider_http::batch_family

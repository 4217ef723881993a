// Mistral's batch jobs: the same JSONL file and result files as OpenAI's,
// but lines without method or url, one model named on the job, and its own
// job states.

#include "base/percent.h"
#include "provider_http/batch_families.h"
#include "provider_http/batch_wire.h"

namespace lumora::provider_http::batch_family {
namespace {

using namespace batch_wire;

std::optional<BatchState> mistral_state(std::string_view s) {
  if (s == "QUEUED") return BatchState::Queued;
  if (s == "RUNNING") return BatchState::Running;
  if (s == "SUCCESS") return BatchState::Ended;
  if (s == "FAILED") return BatchState::Failed;
  if (s == "TIMEOUT_EXCEEDED") return BatchState::Expired;
  if (s == "CANCELLATION_REQUESTED") return BatchState::Cancelling;
  if (s == "CANCELLED") return BatchState::Cancelled;
  return std::nullopt;
}

}  // namespace

Result<std::string> mistral_submit(const Call& call, const std::vector<BatchItem>& items) {
  LU_TRY(check_items(items, true));
  LU_ASSIGN_OR_RETURN(std::string file_id, upload_batch_file(call, items.size(), [&](std::string& out) {
    for (const BatchItem& item : items) {
      json_text::append_text(out, json{{"custom_id", item.custom_id}, {"body", chat_body(call, item)}});
      out += '\n';
    }
  }));
  json body{{"input_files", json::array({file_id})},
            {"model", items.front().model_id},
            {"endpoint", "/v1/chat/completions"}};
  auto request = json_request("POST", call.base + "/batch/jobs", call.auth, body);
  LU_ASSIGN_OR_RETURN(json reply, send_json(call.client, request, kSubmitFailed));
  std::string id = string_at(reply, {"id"});
  if (id.empty()) return fail(malformed(kSubmitFailed, "the reply names no job", json_text::to_text(reply), request));
  return id;
}

Result<BatchStatus> mistral_status(const Call& call, const std::string& id) {
  http::Request request = request_of("GET", call.base + "/batch/jobs/" + percent_encode(id), call.auth);
  LU_ASSIGN_OR_RETURN(json reply, send_json(call.client, request, kStatusFailed));
  const std::string name = string_at(reply, {"status"});
  auto state = mistral_state(name);
  if (!state) return fail(malformed(kStatusFailed, "unknown job status '" + name + "'", json_text::to_text(reply), request));
  BatchStatus out;
  out.state = *state;
  out.total = count_at(reply, {"total_requests"});
  out.succeeded = count_at(reply, {"succeeded_requests"});
  out.failed = count_at(reply, {"failed_requests"});
  if (const json* errors = member(reply, "errors"); errors && errors->is_array()) {
    for (const json& e : *errors) {
      if (std::string m = string_at(e, {"message"}); !m.empty()) out.message += (out.message.empty() ? "" : "; ") + m;
    }
  }
  out.result_ref = json::object();
  if (auto f = string_at(reply, {"output_file"}); !f.empty()) out.result_ref["output_file"] = f;
  if (auto f = string_at(reply, {"error_file"}); !f.empty()) out.result_ref["error_file"] = f;
  return out;
}

Status mistral_cancel(const Call& call, const std::string& id) {
  http::Request request = request_of("POST", call.base + "/batch/jobs/" + percent_encode(id) + "/cancel", call.auth);
  return send_ok(call.client, request, kCancelFailed);
}

}  // namespace lumora::provider_http::batch_family

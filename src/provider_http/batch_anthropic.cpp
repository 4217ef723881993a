// Anthropic's message batches: requests inline in one body, results as a
// JSONL file at the batch's results_url.

#include "base/percent.h"
#include "http/url_parts.h"
#include "provider_http/batch_families.h"
#include "provider_http/batch_wire.h"
#include "provider_http/chat.h"

namespace lumora::provider_http::batch_family {
namespace {

using namespace batch_wire;

// Anthropic has three states; how an ended batch ended is read from its
// cancel time and its counts.
std::optional<BatchState> anthropic_state(const json& reply) {
  const std::string s = string_at(reply, {"processing_status"});
  if (s == "in_progress") return BatchState::Running;
  if (s == "canceling") return BatchState::Cancelling;
  if (s != "ended") return std::nullopt;
  if (member(reply, "cancel_initiated_at")) return BatchState::Cancelled;
  if (count_at(reply, {"request_counts", "expired"}) > 0) return BatchState::Expired;
  return BatchState::Ended;
}

BatchItemResult line_result(const json& line) {
  BatchItemResult out;
  out.custom_id = string_at(line, {"custom_id"});
  const std::string type = string_at(line, {"result", "type"});
  if (type == "succeeded") {
    const json* message = path(line, {"result", "message"});
    out.ok = true;
    out.text = message ? extract_anthropic_text(*message) : std::string();
    out.usage = message ? extract_anthropic_usage(*message) : std::nullopt;
  } else if (type == "canceled") {
    out.error = "Request cancelled";
  } else if (type == "expired") {
    out.error = "Request expired";
  } else {
    // The error response {"type": "error", "error": {type, message}}, or its inner object.
    out.error = string_at(line, {"result", "error", "error", "message"});
    if (out.error.empty()) out.error = string_at(line, {"result", "error", "message"});
    if (out.error.empty()) out.error = type == "errored" ? "Request errored" : "Request failed";
  }
  return out;
}

}  // namespace

Result<std::string> anthropic_submit(const Call& call, const std::vector<BatchItem>& items) {
  LU_TRY(check_items(items, false));
  std::string body = "{\"requests\":[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    ChatInput in{items[i].model_id, items[i].messages, items[i].parameters};
    if (i) body += ',';
    json_text::append_text(body, json{{"custom_id", items[i].custom_id},
                                      {"params", anthropic_request(call.settings, in, "").body}});
  }
  body += "]}";
  LU_TRY(check_limits(call.kind.id, items.size(), body.size()));
  return post_new_batch(call, call.base + "/messages/batches", std::move(body));
}

Result<BatchStatus> anthropic_status(const Call& call, const std::string& id) {
  http::Request request = request_of("GET", call.base + "/messages/batches/" + percent_encode(id), call.auth);
  LU_ASSIGN_OR_RETURN(json reply, send_json(call.client, request, kStatusFailed));
  auto state = anthropic_state(reply);
  if (!state) {
    return fail(malformed(kStatusFailed, "unknown processing status '" + string_at(reply, {"processing_status"}) + "'",
                          json_text::to_text(reply), request));
  }
  BatchStatus out;
  out.state = *state;
  out.succeeded = count_at(reply, {"request_counts", "succeeded"});
  out.failed = count_at(reply, {"request_counts", "errored"}) + count_at(reply, {"request_counts", "canceled"}) +
               count_at(reply, {"request_counts", "expired"});
  out.total = out.succeeded + out.failed + count_at(reply, {"request_counts", "processing"});
  out.result_ref = json::object();
  if (auto url = string_at(reply, {"results_url"}); !url.empty()) out.result_ref["results_url"] = url;
  return out;
}

Status anthropic_results(const Call& call, const BatchStatus& status, const Each& each) {
  const std::string url = string_at(status.result_ref, {"results_url"});
  if (url.empty()) return fail("batch results failed: the batch has no results address yet");
  // The key goes only to the provider's own host, whatever a reply names.
  auto at = http::parse_url_parts(url);
  auto home = http::parse_url_parts(call.base);
  if (!at || !home || !at->same_origin(*home)) {
    return fail("batch results failed: the results address is not on the provider's host (" +
                http::redact_url(url) + ")");
  }
  http::Request request = request_of("GET", url, call.auth);
  return read_json_lines(call.client, request, kResultsFailed, [&](const json& line) { each(line_result(line)); });
}

Status anthropic_cancel(const Call& call, const std::string& id) {
  http::Request request = request_of("POST", call.base + "/messages/batches/" + percent_encode(id) + "/cancel", call.auth);
  return send_ok(call.client, request, kCancelFailed);
}

}  // namespace lumora::provider_http::batch_family

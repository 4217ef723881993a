// OpenRouter's batches: one model per batch, its requests inline in the
// submit body (no file), the results read from /batches/{id}/results page by
// page so a large batch is never held whole.

#include "base/percent.h"
#include "provider_http/batch_families.h"
#include "provider_http/batch_wire.h"

namespace lumora::provider_http::batch_family {
namespace {

using namespace batch_wire;

constexpr const char* kChatEndpoint = "/v1/chat/completions";
// A finished batch carries its results inline in its own document, so a
// status poll reads more than a status; the pages cap each row budget at 4 MiB.
constexpr std::size_t kBatchDocumentMax = 512 * http::kMiB;
constexpr std::size_t kPageMax = 64 * http::kMiB;
// The most rows one page may hold.
constexpr const char* kPageRows = "1000";

std::string batch_url(const Call& call, const std::string& id) { return call.base + "/batches/" + percent_encode(id); }

}  // namespace

Result<std::string> openrouter_submit(const Call& call, const std::vector<BatchItem>& items) {
  LU_TRY(check_items(items, true));
  // The model is named once, for the batch; endpoint and model come before the requests.
  std::string body = "{\"endpoint\":\"";
  body += kChatEndpoint;
  body += "\",\"model\":";
  json_text::append_text(body, json(items.front().model_id));
  body += ",\"requests\":[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    json request = chat_body(call, items[i]);
    request.erase("model");
    if (i) body += ',';
    json_text::append_text(body, json{{"custom_id", items[i].custom_id}, {"body", std::move(request)}});
  }
  body += "]}";
  LU_TRY(check_limits(call.kind.id, items.size(), body.size()));
  return post_new_batch(call, call.base + "/batches", std::move(body));
}

Result<BatchStatus> openrouter_status(const Call& call, const std::string& id) {
  http::Request request = request_of("GET", batch_url(call, id), call.auth);
  request.max_body = kBatchDocumentMax;
  LU_ASSIGN_OR_RETURN(json reply, send_json(call.client, request, kStatusFailed));
  const std::string name = string_at(reply, {"status"});
  // OpenAI's words; a cancel leaves the batch in_progress until it is confirmed.
  auto state = openai_state(name);
  if (!state) {
    http::Request shown = request_of("GET", batch_url(call, id), call.auth);
    return fail(malformed(kStatusFailed, "unknown batch status '" + name + "'", json_text::to_text(reply), shown));
  }
  BatchStatus out;
  out.state = *state;
  out.total = count_at(reply, {"request_counts", "total"});
  out.succeeded = count_at(reply, {"request_counts", "completed"});
  out.failed = count_at(reply, {"request_counts", "failed"});
  out.message = string_at(reply, {"error", "message"});
  out.result_ref = json{{"batch", id}};
  return out;
}

Status openrouter_results(const Call& call, const std::string& id, const Each& each) {
  std::string cursor;
  for (;;) {
    std::string url = batch_url(call, id) + "/results?limit=" + kPageRows;
    if (!cursor.empty()) url += "&cursor=" + percent_encode(cursor);
    http::Request request = request_of("GET", url, call.auth);
    request.max_body = kPageMax;
    LU_ASSIGN_OR_RETURN(json page, send_json(call.client, request, kResultsFailed));
    const json* rows = member(page, "data");
    if (!rows || !rows->is_array()) {
      return fail(malformed(kResultsFailed, "the page holds no results", json_text::to_text(page), request));
    }
    for (const json& row : *rows) {
      if (!row.is_object()) {
        return fail(malformed(kResultsFailed, "a result is not a JSON object", json_text::to_text(row), request));
      }
      each(openai_result_line(row, request));
    }
    const json* more = member(page, "has_more");
    std::string next = string_at(page, {"next_cursor"});
    if (!more || !more->is_boolean() || !more->get<bool>() || next.empty()) return {};
    // A server that hands back the cursor it was given would page forever.
    if (next == cursor) return fail(malformed(kResultsFailed, "the next page is the same page", next, request));
    cursor = std::move(next);
  }
}

Status openrouter_cancel(const Call& call, const std::string& id) {
  http::Request request = request_of("POST", batch_url(call, id) + "/cancel", call.auth);
  return send_ok(call.client, request, kCancelFailed);
}

}  // namespace lumora::provider_http::batch_family

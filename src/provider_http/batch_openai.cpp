// OpenAI's files + batches API (OpenAI, Groq), and the file upload and
// result files it shares with Mistral's batch jobs.

#include "base/ids.h"
#include "base/percent.h"
#include "http/redaction.h"
#include "provider_http/batch_families.h"
#include "provider_http/batch_wire.h"
#include "provider_http/chat.h"
#include "provider_http/reply_excerpt.h"

namespace lumora::provider_http::batch_family {
namespace {

using namespace batch_wire;

constexpr const char* kChatEndpoint = "/v1/chat/completions";

// The provider's words for one item that did not succeed.
std::string item_error(const json* error, long code, const json* body, const http::Request& request) {
  if (error) {
    if (std::string m = string_at(*error, {"message"}); !m.empty()) return m;
    const std::string kind = string_at(*error, {"code"});
    if (kind == "batch_expired") return "Request expired";
    if (kind == "batch_cancelled") return "Request cancelled";
  }
  if (body) {
    if (std::string m = string_at(*body, {"error", "message"}); !m.empty()) return m;
    if (std::string m = string_at(*body, {"message"}); !m.empty()) return m;
  }
  if (code != 0) {
    return "chat failed (" + http::status_text(code) + "): " +
           reply_excerpt(body ? json_text::to_text(*body) : std::string(), http::request_credentials(request));
  }
  return error ? "Request failed: " + reply_excerpt(json_text::to_text(*error), http::request_credentials(request))
               : "Request failed";
}

}  // namespace

BatchItemResult openai_result_line(const json& line, const http::Request& request) {
  BatchItemResult out;
  out.custom_id = string_at(line, {"custom_id"});
  const json* response = member(line, "response");
  const json* error = member(line, "error");
  const long code = response ? static_cast<long>(count_at(*response, {"status_code"})) : 0;
  const json* body = response ? member(*response, "body") : nullptr;
  json parsed;
  if (body && body->is_string()) {  // a body written as JSON text
    if (auto decoded = json_text::parse(body->get_ref<const std::string&>())) {
      parsed = std::move(*decoded);
      body = &parsed;
    }
  }
  if (!error && body && is_success(code)) {
    out.ok = true;
    out.text = extract_openai_choice_text(*body);
    out.usage = extract_openai_usage(*body);
    return out;
  }
  out.error = item_error(error, code, body, request);
  return out;
}

namespace {

Status read_result_file(const Call& call, const std::string& file_id, const Each& each) {
  http::Request request = request_of("GET", call.base + "/files/" + percent_encode(file_id) + "/content", call.auth);
  return read_json_lines(call.client, request, kResultsFailed,
                         [&](const json& line) { each(openai_result_line(line, request)); });
}

}  // namespace

json chat_body(const Call& call, const BatchItem& item) {
  ChatInput in{item.model_id, item.messages, item.parameters};
  return openai_compatible_request(call.settings, call.kind, in, "").body;
}

Result<std::string> upload_batch_file(const Call& call, std::size_t items,
                                      const std::function<void(std::string&)>& write_lines) {
  // JSON text never holds a raw CR, so "\r\n--<boundary>" cannot occur inside the file.
  const std::string boundary = "lumora-batch-" + new_uuid();
  std::string body = "--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"purpose\"\r\n\r\nbatch\r\n--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"batch.jsonl\"\r\n"
                     "Content-Type: application/jsonl\r\n\r\n";
  const std::size_t head = body.size();
  write_lines(body);
  LU_TRY(check_limits(call.kind.id, items, body.size() - head));
  body += "\r\n--" + boundary + "--\r\n";
  Headers headers = call.auth;
  headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
  http::Request request = request_of("POST", call.base + "/files", std::move(headers), std::move(body));
  request.max_body = http::kMiB;
  LU_ASSIGN_OR_RETURN(json reply, send_json(call.client, request, kUploadFailed));
  std::string id = string_at(reply, {"id"});
  if (id.empty()) return fail(malformed(kUploadFailed, "the reply names no file", json_text::to_text(reply), request));
  return id;
}

Status read_result_files(const Call& call, const BatchStatus& status, const Each& each) {
  for (const char* name : {"output_file", "error_file"}) {
    const std::string id = string_at(status.result_ref, {name});
    if (!id.empty()) LU_TRY(read_result_file(call, id, each));
  }
  return {};
}

Result<std::string> openai_submit(const Call& call, const std::vector<BatchItem>& items) {
  LU_TRY(check_items(items, false));
  LU_ASSIGN_OR_RETURN(std::string file_id, upload_batch_file(call, items.size(), [&](std::string& out) {
    for (const BatchItem& item : items) {
      json line{{"custom_id", item.custom_id}, {"method", "POST"}, {"url", kChatEndpoint},
                {"body", chat_body(call, item)}};
      json_text::append_text(out, line);
      out += '\n';
    }
  }));
  json body{{"input_file_id", file_id}, {"endpoint", kChatEndpoint}, {"completion_window", "24h"}};
  auto request = json_request("POST", call.base + "/batches", call.auth, body);
  LU_ASSIGN_OR_RETURN(json reply, send_json(call.client, request, kSubmitFailed));
  std::string id = string_at(reply, {"id"});
  if (id.empty()) return fail(malformed(kSubmitFailed, "the reply names no batch", json_text::to_text(reply), request));
  return id;
}

Result<BatchStatus> openai_status(const Call& call, const std::string& id) {
  http::Request request = request_of("GET", call.base + "/batches/" + percent_encode(id), call.auth);
  LU_ASSIGN_OR_RETURN(json reply, send_json(call.client, request, kStatusFailed));
  const std::string name = string_at(reply, {"status"});
  auto state = openai_state(name);
  if (!state) return fail(malformed(kStatusFailed, "unknown batch status '" + name + "'", json_text::to_text(reply), request));
  BatchStatus out;
  out.state = *state;
  out.total = count_at(reply, {"request_counts", "total"});
  out.succeeded = count_at(reply, {"request_counts", "completed"});
  out.failed = count_at(reply, {"request_counts", "failed"});
  if (const json* errors = path(reply, {"errors", "data"}); errors && errors->is_array()) {
    for (const json& e : *errors) {
      if (std::string m = string_at(e, {"message"}); !m.empty()) out.message += (out.message.empty() ? "" : "; ") + m;
    }
  }
  out.result_ref = json::object();
  if (auto f = string_at(reply, {"output_file_id"}); !f.empty()) out.result_ref["output_file"] = f;
  if (auto f = string_at(reply, {"error_file_id"}); !f.empty()) out.result_ref["error_file"] = f;
  return out;
}

Status openai_cancel(const Call& call, const std::string& id) {
  http::Request request = request_of("POST", call.base + "/batches/" + percent_encode(id) + "/cancel", call.auth);
  return send_ok(call.client, request, kCancelFailed);
}

std::optional<BatchState> openai_state(std::string_view s) {
  if (s == "validating") return BatchState::Queued;
  if (s == "in_progress" || s == "finalizing") return BatchState::Running;
  if (s == "completed") return BatchState::Ended;
  if (s == "failed") return BatchState::Failed;
  if (s == "expired") return BatchState::Expired;
  if (s == "cancelling") return BatchState::Cancelling;
  if (s == "cancelled") return BatchState::Cancelled;
  return std::nullopt;
}

Result<std::string> post_new_batch(const Call& call, std::string url, std::string body) {
  Headers headers = call.auth;
  headers.emplace_back("Content-Type", "application/json");
  http::Request request = request_of("POST", std::move(url), std::move(headers), std::move(body));
  LU_ASSIGN_OR_RETURN(json reply, send_json(call.client, request, kSubmitFailed));
  std::string id = string_at(reply, {"id"});
  if (id.empty()) return fail(malformed(kSubmitFailed, "the reply names no batch", json_text::to_text(reply), request));
  return id;
}

}  // namespace lumora::provider_http::batch_family

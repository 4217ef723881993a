// How a fake batch advances, and the bodies each provider documents for it.

#include "batch_store.h"

#include <map>

namespace lumora::fakes::batch_store {
namespace {

constexpr std::int64_t kCreated = 1700000000;
constexpr const char* kExpiredText = "This request could not be executed before the completion window expired.";
constexpr const char* kCancelledText = "This request was not executed because the batch was cancelled.";

json null_or(bool present, const std::string& value) { return present ? json(value) : json(nullptr); }

}  // namespace

const char* family_name(Family f) {
  switch (f) {
    case Family::OpenAi: return "openai";
    case Family::Mistral: return "mistral";
    case Family::OpenRouter: return "openrouter";
    case Family::Xai: return "xai";
    case Family::Anthropic: return "anthropic";
    case Family::Gemini: return "gemini";
  }
  return "openai";
}

std::size_t Batch::answered() const {
  if (cancelled) return answered_at_cancel;
  if (phase == Phase::Done) return items.size();
  return items.size() * static_cast<std::size_t>(polls) / static_cast<std::size_t>(mode.polls_to_end + 1);
}

Outcome Batch::outcome(std::size_t i) const {
  if (cancelled && i >= answered_at_cancel) return Outcome::Cancelled;
  if (mode.expire_after >= 0 && i >= static_cast<std::size_t>(mode.expire_after)) return Outcome::Expired;
  if (mode.fail_every > 0 && (i + 1) % static_cast<std::size_t>(mode.fail_every) == 0) return Outcome::Failed;
  return Outcome::Ok;
}

Tally Batch::tally() const {
  Tally t;
  const std::size_t n = answered();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Outcome o = outcome(i);
    // Expiry and cancellation are known only once the batch has ended.
    if (phase != Phase::Done && (i >= n || o == Outcome::Expired || o == Outcome::Cancelled)) {
      ++t.pending;
      continue;
    }
    switch (o) {
      case Outcome::Ok: ++t.ok; break;
      case Outcome::Failed: ++t.failed; break;
      case Outcome::Expired: ++t.expired; break;
      case Outcome::Cancelled: ++t.cancelled; break;
    }
  }
  return t;
}

std::string Batch::state() const {
  if (!failure.empty()) return "failed";
  if (phase == Phase::Running) return polls == 0 || (polls == 1 && mode.polls_to_end > 1) ? "queued" : "running";
  if (phase == Phase::Cancelling) return "cancelling";
  if (cancelled) return "cancelled";
  return tally().expired > 0 ? "expired" : "ended";
}

void Batch::poll() {
  ++polls;
  if (!failure.empty()) return;
  if (phase == Phase::Cancelling ? ++polls_since_cancel > 1 : phase == Phase::Running && polls > mode.polls_to_end) {
    phase = Phase::Done;
  }
}

void Batch::cancel() {
  answered_at_cancel = answered();
  cancelled = true;
  phase = Phase::Cancelling;
}

std::string item_failure(const Item& item) { return "Fake provider error for request " + item.custom_id; }

json chat_answer(const Item& item, const std::string& origin) {
  return json::parse(default_reply(item.chat, origin).body, nullptr, false);
}

json openai_batch(const Batch& b) {
  static const std::map<std::string, std::string> names = {
      {"queued", "validating"}, {"running", "in_progress"}, {"cancelling", "cancelling"}, {"cancelled", "cancelled"},
      {"ended", "completed"},   {"expired", "expired"},     {"failed", "failed"}};
  const Tally t = b.tally();
  const bool done = b.phase == Phase::Done && b.failure.empty();
  json errors = nullptr;
  if (!b.failure.empty()) {
    errors = {{"object", "list"},
              {"data", json::array({{{"code", "invalid_request"}, {"message", b.failure}, {"param", nullptr},
                                     {"line", 1}}})}};
  }
  return {{"id", b.id},
          {"object", "batch"},
          {"endpoint", "/v1/chat/completions"},
          {"errors", errors},
          {"input_file_id", b.input_file},
          {"completion_window", "24h"},
          {"status", names.at(b.state())},
          {"output_file_id", null_or(done && t.ok > 0, "file-out-" + b.id)},
          {"error_file_id", null_or(done && t.not_ok() > 0, "file-err-" + b.id)},
          {"created_at", kCreated},
          {"request_counts", {{"total", b.items.size()}, {"completed", t.ok}, {"failed", t.not_ok()}}},
          {"metadata", nullptr}};
}

json mistral_job(const Batch& b) {
  static const std::map<std::string, std::string> names = {
      {"queued", "QUEUED"}, {"running", "RUNNING"}, {"cancelling", "CANCELLATION_REQUESTED"},
      {"cancelled", "CANCELLED"}, {"ended", "SUCCESS"}, {"expired", "TIMEOUT_EXCEEDED"}, {"failed", "FAILED"}};
  const Tally t = b.tally();
  const bool done = b.phase == Phase::Done && b.failure.empty();
  json errors = json::array();
  if (!b.failure.empty()) errors.push_back({{"message", b.failure}, {"count", 1}});
  return {{"id", b.id},
          {"object", "batch"},
          {"input_files", json::array({b.input_file})},
          {"endpoint", "/v1/chat/completions"},
          {"model", b.model},
          {"output_file", null_or(done && t.ok > 0, "file-out-" + b.id)},
          {"error_file", null_or(done && t.not_ok() > 0, "file-err-" + b.id)},
          {"errors", errors},
          {"status", names.at(b.state())},
          {"created_at", kCreated},
          {"total_requests", b.items.size()},
          {"completed_requests", t.ok + t.not_ok()},
          {"succeeded_requests", t.ok},
          {"failed_requests", t.not_ok()},
          {"metadata", json::object()}};
}

json openrouter_rows(const Batch& b, const std::string& origin) {
  json rows = json::array();
  if (b.phase != Phase::Done || b.cancelled) return rows;
  for (std::size_t i = 0; i < b.items.size(); ++i) {
    const Outcome o = b.outcome(i);
    json row{{"id", "req_" + std::to_string(i)}, {"custom_id", b.items[i].custom_id}, {"response", nullptr},
             {"error", nullptr}};
    if (o == Outcome::Ok) {
      row["response"] = {{"status_code", 200}, {"request_id", "gen-" + std::to_string(i)},
                         {"body", chat_answer(b.items[i], origin)}};
    } else if (o == Outcome::Failed) {
      row["error"] = {{"message", item_failure(b.items[i])}, {"type", "invalid_request_error"}, {"param", nullptr}};
    } else {
      continue;  // the answers it has, only
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

json openrouter_batch(const Batch& b, const std::string& origin) {
  // A cancel leaves the batch in_progress until the provider confirms it.
  static const std::map<std::string, std::string> names = {
      {"queued", "validating"}, {"running", "in_progress"}, {"cancelling", "in_progress"}, {"cancelled", "cancelled"},
      {"ended", "completed"},   {"expired", "expired"},     {"failed", "failed"}};
  const Tally t = b.tally();
  const bool done = b.done();
  return {{"id", b.id},
          {"object", "batch"},
          {"endpoint", "/v1/chat/completions"},
          {"model", b.model},
          {"status", names.at(b.state())},
          {"completion_window", "24h"},
          {"created_at", kCreated},
          {"finalized_at", done ? json(kCreated + 3600) : json(nullptr)},
          {"error", b.failure.empty() ? json(nullptr) : json{{"message", b.failure}}},
          {"request_counts", {{"total", b.items.size()}, {"completed", t.ok}, {"failed", t.not_ok()}}},
          {"results", openrouter_rows(b, origin)},
          {"usage", nullptr}};
}

json xai_batch(const Batch& b) {
  const Tally t = b.tally();
  // Nothing counts as answered while the batch waits.
  const bool waiting = b.state() == "queued";
  const std::size_t pending = waiting ? b.items.size() : t.pending + t.expired;
  const bool expired = b.phase == Phase::Done && t.expired > 0;
  return {{"batch_id", b.id},
          {"name", "lumora batch"},
          {"create_time", "2023-11-14T22:13:20Z"},
          {"create_api_key_id", "key-fake"},
          // A window that has passed is what leaves requests pending for good.
          {"expire_time", expired ? "2023-11-15T22:13:20Z" : "2200-01-01T00:00:00Z"},
          {"cancel_time", b.cancelled ? json("2023-11-14T22:20:00Z") : json(nullptr)},
          {"cancel_by_xai_message", nullptr},
          {"state", {{"num_requests", b.items.size()},
                     {"num_pending", pending},
                     {"num_success", waiting ? 0 : t.ok},
                     {"num_error", waiting ? 0 : t.failed},
                     {"num_cancelled", waiting ? 0 : t.cancelled}}}};
}

json xai_rows(const Batch& b, std::size_t offset, std::size_t limit, const std::string& origin, bool& more) {
  json rows = json::array();
  more = false;
  const std::size_t answered = b.state() == "queued" ? 0 : b.answered();
  std::size_t seen = 0;
  for (std::size_t i = 0; i < answered; ++i) {
    const Outcome o = b.outcome(i);
    if (o != Outcome::Ok && o != Outcome::Failed) continue;
    if (seen++ < offset) continue;
    if (rows.size() == limit) {
      more = true;
      break;
    }
    json result = o == Outcome::Ok
                      ? json{{"response", {{"chat_get_completion", chat_answer(b.items[i], origin)}}}}
                      : json{{"error", {{"code", 3}, {"message", item_failure(b.items[i])}}}};
    rows.push_back({{"batch_request_id", b.items[i].custom_id}, {"batch_result", result}});
  }
  return rows;
}

json anthropic_batch(const Batch& b, const std::string& origin) {
  const Tally t = b.tally();
  const bool done = b.phase == Phase::Done;
  const char* status = done ? "ended" : b.phase == Phase::Cancelling ? "canceling" : "in_progress";
  return {{"id", b.id},
          {"type", "message_batch"},
          {"processing_status", status},
          {"request_counts", {{"processing", t.pending}, {"succeeded", t.ok}, {"errored", t.failed},
                              {"canceled", t.cancelled}, {"expired", t.expired}}},
          {"created_at", "2024-08-20T18:37:24.100435Z"},
          {"expires_at", "2024-08-21T18:37:24.100435Z"},
          {"ended_at", done ? json("2024-08-20T19:37:24.100435Z") : json(nullptr)},
          {"archived_at", nullptr},
          {"cancel_initiated_at", b.cancelled ? json("2024-08-20T18:40:00.000000Z") : json(nullptr)},
          {"results_url", null_or(done, origin + b.prefix + "/messages/batches/" + b.id + "/results")}};
}

json gemini_operation(const Batch& b, const std::string& origin) {
  // Gemini has no cancelling state: the batch runs until it is cancelled.
  static const std::map<std::string, std::string> names = {
      {"queued", "BATCH_STATE_PENDING"}, {"running", "BATCH_STATE_RUNNING"}, {"cancelling", "BATCH_STATE_RUNNING"},
      {"cancelled", "BATCH_STATE_CANCELLED"}, {"ended", "BATCH_STATE_SUCCEEDED"}, {"expired", "BATCH_STATE_EXPIRED"},
      {"failed", "BATCH_STATE_FAILED"}};
  const Tally t = b.tally();
  const std::string name = "batches/" + b.id;
  // Google writes 64-bit counts as strings.
  json meta{{"@type", "type.googleapis.com/google.ai.generativelanguage.v1main.GenerateContentBatch"},
            {"name", name},
            {"model", "models/" + b.model},
            {"displayName", "lumora batch"},
            {"state", names.at(b.state())},
            {"batchStats", {{"requestCount", std::to_string(b.items.size())},
                            {"successfulRequestCount", std::to_string(t.ok)},
                            {"failedRequestCount", std::to_string(t.failed)},
                            {"pendingRequestCount", std::to_string(t.pending)}}}};
  json op{{"name", name}, {"metadata", meta}, {"done", b.done()}};
  if (b.phase != Phase::Done) return op;
  json responses = json::array();
  for (std::size_t i = 0; i < b.items.size(); ++i) {
    const Outcome o = b.outcome(i);
    json key{{"key", b.items[i].custom_id}};
    if (o == Outcome::Ok) responses.push_back({{"response", chat_answer(b.items[i], origin)}, {"metadata", key}});
    if (o == Outcome::Failed) {
      responses.push_back({{"error", {{"code", 400}, {"message", item_failure(b.items[i])}, {"status", "INVALID_ARGUMENT"}}},
                           {"metadata", key}});
    }
  }
  op["response"] = {{"@type", "type.googleapis.com/google.ai.generativelanguage.v1main.GenerateContentBatchOutput"},
                    {"inlinedResponses", {{"inlinedResponses", responses}}}};
  return op;
}

std::string result_file(const Batch& b, bool output, const std::string& origin) {
  std::string out;
  for (std::size_t i = 0; i < b.items.size(); ++i) {
    const Outcome o = b.outcome(i);
    if ((o == Outcome::Ok) != output) continue;
    json line{{"id", "batch_req_" + std::to_string(i)}, {"custom_id", b.items[i].custom_id},
              {"response", nullptr}, {"error", nullptr}};
    const std::string request_id = "req_" + std::to_string(i);
    if (o == Outcome::Ok) {
      line["response"] = {{"status_code", 200}, {"request_id", request_id}, {"body", chat_answer(b.items[i], origin)}};
    } else if (o == Outcome::Failed) {
      line["response"] = {{"status_code", 400}, {"request_id", request_id},
                          {"body", json::parse(openai_error(400, item_failure(b.items[i])).body)}};
    } else {
      const bool expired = o == Outcome::Expired;
      line["error"] = {{"code", expired ? "batch_expired" : "batch_cancelled"},
                       {"message", expired ? kExpiredText : kCancelledText}};
    }
    out += line.dump() + "\n";
  }
  return out;
}

std::string anthropic_results(const Batch& b, const std::string& origin) {
  std::string out;
  for (std::size_t i = 0; i < b.items.size(); ++i) {
    json result;
    switch (b.outcome(i)) {
      case Outcome::Ok: result = {{"type", "succeeded"}, {"message", chat_answer(b.items[i], origin)}}; break;
      case Outcome::Failed:
        result = {{"type", "errored"}, {"error", json::parse(anthropic_error(400, item_failure(b.items[i])).body)}};
        break;
      case Outcome::Expired: result = {{"type", "expired"}}; break;
      case Outcome::Cancelled: result = {{"type", "canceled"}}; break;
    }
    out += json{{"custom_id", b.items[i].custom_id}, {"result", result}}.dump() + "\n";
  }
  return out;
}

DefaultReply openai_error(int status, const std::string& message) {
  return {status, "application/json",
          json{{"error", {{"message", message}, {"type", "invalid_request_error"}, {"param", nullptr}, {"code", nullptr}}}}
              .dump()};
}

DefaultReply mistral_error(int status, const std::string& message) {
  return {status, "application/json",
          json{{"object", "error"}, {"message", message}, {"type", "invalid_request_error"}, {"param", nullptr},
               {"code", nullptr}}.dump()};
}

DefaultReply openrouter_error(int status, const std::string& message) {
  return {status, "application/json", json{{"error", {{"code", status}, {"message", message}}}}.dump()};
}

DefaultReply xai_error(int status, const std::string& message) {
  return {status, "application/json", json{{"code", "Client specified an invalid argument"}, {"error", message}}.dump()};
}

DefaultReply anthropic_error(int status, const std::string& message) {
  return {status, "application/json",
          json{{"type", "error"}, {"error", {{"type", "invalid_request_error"}, {"message", message}}}}.dump()};
}

DefaultReply gemini_error(int status, const std::string& message) {
  return {status, "application/json",
          json{{"error", {{"code", status}, {"message", message}, {"status", "INVALID_ARGUMENT"}}}}.dump()};
}

}  // namespace lumora::fakes::batch_store

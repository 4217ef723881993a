// xAI's batches: a named, empty batch is created, its requests are added in
// calls of at most 25 MB, it reports counts rather than a status word, and
// its results are read from /batches/{id}/results page by page.

#include <chrono>
#include <thread>

#include "base/percent.h"
#include "base/time_text.h"
#include "http/redaction.h"
#include "provider_http/batch_families.h"
#include "provider_http/batch_wire.h"
#include "provider_http/chat.h"
#include "provider_http/reply_excerpt.h"

namespace lumora::provider_http::batch_family {
namespace {

using namespace batch_wire;

// xAI's limit on one call that adds requests.
constexpr std::size_t kAddMaxBytes = 25'000'000;
constexpr std::size_t kPageMax = 64 * http::kMiB;
constexpr const char* kPageRows = "100";
// xAI creates at most one batch per second per team, and a large run makes
// several in a row: a refusal for that (429) waits out the second and asks again.
constexpr int kCreateAttempts = 3;
constexpr std::chrono::milliseconds kCreateSpacing{1100};

std::string batch_url(const Call& call, const std::string& id) { return call.base + "/batches/" + percent_encode(id); }

// {"batch_requests":[…]} bodies, each under the add limit.
Result<std::vector<std::string>> add_bodies(const Call& call, const std::vector<BatchItem>& items,
                                            std::size_t& total) {
  constexpr std::string_view kHead = "{\"batch_requests\":[";
  constexpr std::string_view kTail = "]}";
  std::vector<std::string> bodies;
  total = 0;
  for (const BatchItem& item : items) {
    std::string one;
    json_text::append_text(one, json{{"batch_request_id", item.custom_id},
                                     {"batch_request", {{"chat_get_completion", chat_body(call, item)}}}});
    if (kHead.size() + one.size() + kTail.size() > kAddMaxBytes) {
      return fail("Batch request '" + item.custom_id + "' is over the provider's limit of " +
                  std::to_string(kAddMaxBytes) + " bytes for one request.");
    }
    if (bodies.empty() || bodies.back().size() + 1 + one.size() + kTail.size() > kAddMaxBytes) {
      if (!bodies.empty()) bodies.back() += kTail;
      bodies.emplace_back(kHead);
    } else {
      bodies.back() += ',';
    }
    bodies.back() += one;
    total += one.size() + 1;
  }
  bodies.back() += kTail;
  return bodies;
}

// The provider's words for a request that did not succeed.
std::string row_error(const json& row, const http::Request& request) {
  const json* error = path(row, {"batch_result", "error"});
  if (error && error->is_string()) return error->get<std::string>();
  if (error) {
    if (std::string m = string_at(*error, {"message"}); !m.empty()) return m;
  }
  if (std::string m = string_at(row, {"error_message"}); !m.empty()) return m;
  const json& shown = error ? *error : row;
  return "Request failed: " + reply_excerpt(json_text::to_text(shown), http::request_credentials(request));
}

BatchItemResult result_row(const json& row, const http::Request& request) {
  BatchItemResult out;
  out.custom_id = string_at(row, {"batch_request_id"});
  const json* answer = path(row, {"batch_result", "response", "chat_get_completion"});
  if (answer && answer->is_object()) {
    out.ok = true;
    out.text = extract_openai_choice_text(*answer);
    out.usage = extract_openai_usage(*answer);
    return out;
  }
  out.error = row_error(row, request);
  return out;
}

// The id of a new, empty batch.
Result<std::string> create_batch(const Call& call, const Headers& headers) {
  const http::Request create = request_of("POST", call.base + "/batches", headers, R"({"name":"lumora batch"})");
  for (int attempt = 1;; ++attempt) {
    auto response = call.client.send(create);
    if (!response) return std::move(response).take_error();
    if (response->status == 429 && attempt < kCreateAttempts) {
      std::this_thread::sleep_for(kCreateSpacing);
      continue;
    }
    if (!is_success(response->status)) return fail(status_failure(kSubmitFailed, *response, create));
    auto parsed = json_text::parse(response->body);
    if (!parsed) return fail("error decoding response body: " + parsed.error());
    std::string id = string_at(*parsed, {"batch_id"});
    if (id.empty()) return fail(malformed(kSubmitFailed, "the reply names no batch", response->body, create));
    return id;
  }
}

}  // namespace

Result<std::string> xai_submit(const Call& call, const std::vector<BatchItem>& items) {
  LU_TRY(check_items(items, false));
  std::size_t total = 0;
  LU_ASSIGN_OR_RETURN(std::vector<std::string> bodies, add_bodies(call, items, total));
  LU_TRY(check_limits(call.kind.id, items.size(), total));

  Headers headers = call.auth;
  headers.emplace_back("Content-Type", "application/json");
  LU_ASSIGN_OR_RETURN(const std::string id, create_batch(call, headers));

  for (std::string& body : bodies) {
    http::Request add = request_of("POST", batch_url(call, id) + "/requests", headers, std::move(body));
    if (Status added = send_ok(call.client, add, kSubmitFailed); !added) {
      // Half a batch would still run and be billed; it is taken back.
      (void)xai_cancel(call, id);
      return fail(added.error());
    }
  }
  return id;
}

Result<BatchStatus> xai_status(const Call& call, const std::string& id) {
  http::Request request = request_of("GET", batch_url(call, id), call.auth);
  request.max_body = http::kMiB;
  LU_ASSIGN_OR_RETURN(json reply, send_json(call.client, request, kStatusFailed));
  const json* counts = member(reply, "state");
  if (!counts || !counts->is_object()) {
    return fail(malformed(kStatusFailed, "the reply holds no batch state", json_text::to_text(reply), request));
  }
  // No status word: the counts, the cancel time and the expiry time say it all.
  BatchStatus out;
  out.total = count_at(*counts, {"num_requests"});
  out.succeeded = count_at(*counts, {"num_success"});
  const std::uint64_t pending = count_at(*counts, {"num_pending"});
  const std::uint64_t cancelled = count_at(*counts, {"num_cancelled"});
  out.failed = count_at(*counts, {"num_error"}) + cancelled;
  out.message = string_at(reply, {"cancel_by_xai_message"});
  const bool cancel_asked = !string_at(reply, {"cancel_time"}).empty() || !out.message.empty();
  const auto expires = parse_rfc3339(string_at(reply, {"expire_time"}));
  const bool expired = expires && *expires <= std::chrono::system_clock::now();
  if (pending > 0 && expired) {
    out.state = BatchState::Expired;
    out.failed += pending;
  } else if (pending > 0) {
    out.state = cancel_asked                                 ? BatchState::Cancelling
                : out.succeeded + out.failed == 0            ? BatchState::Queued
                                                             : BatchState::Running;
  } else if (out.total == 0) {
    out.state = BatchState::Queued;
  } else {
    out.state = cancel_asked || cancelled > 0 ? BatchState::Cancelled : BatchState::Ended;
  }
  out.result_ref = json{{"batch", id}};
  return out;
}

Status xai_results(const Call& call, const std::string& id, const Each& each) {
  std::string token;
  for (;;) {
    std::string url = batch_url(call, id) + "/results?page_size=" + kPageRows;
    if (!token.empty()) url += "&pagination_token=" + percent_encode(token);
    http::Request request = request_of("GET", url, call.auth);
    request.max_body = kPageMax;
    LU_ASSIGN_OR_RETURN(json page, send_json(call.client, request, kResultsFailed));
    const json* rows = member(page, "results");
    if (!rows) return {};  // an empty page may leave the list out
    if (!rows->is_array()) {
      return fail(malformed(kResultsFailed, "the page holds no results", json_text::to_text(page), request));
    }
    for (const json& row : *rows) {
      if (!row.is_object()) {
        return fail(malformed(kResultsFailed, "a result is not a JSON object", json_text::to_text(row), request));
      }
      each(result_row(row, request));
    }
    std::string next = string_at(page, {"pagination_token"});
    if (next.empty() || rows->empty()) return {};
    // A server that hands back the token it was given would page forever.
    if (next == token) return fail(malformed(kResultsFailed, "the next page is the same page", next, request));
    token = std::move(next);
  }
}

Status xai_cancel(const Call& call, const std::string& id) {
  http::Request request = request_of("POST", batch_url(call, id) + ":cancel", call.auth);
  return send_ok(call.client, request, kCancelFailed);
}

}  // namespace lumora::provider_http::batch_family

#include "provider_http/batch_wire.h"

#include <charconv>
#include <set>

#include "http/redaction.h"
#include "provider_http/chat.h"
#include "provider_http/reply_excerpt.h"

namespace lumora::provider_http::batch_wire {

std::string malformed(const char* opening, std::string_view what, std::string_view text,
                      const http::Request& request) {
  std::string_view head(opening);
  if (head.ends_with(" (")) head.remove_suffix(2);
  return std::string(head) + ": " + std::string(what) + ": " +
         reply_excerpt(text, http::request_credentials(request));
}

Result<json> send_json(const http::Client& client, const http::Request& request, const char* opening) {
  auto response = client.send(request);
  if (!response) return std::move(response).take_error();
  if (!is_success(response->status)) return fail(status_failure(opening, *response, request));
  auto parsed = json_text::parse(response->body);
  if (!parsed) return fail("error decoding response body: " + parsed.error());
  return parsed;
}

Status send_ok(const http::Client& client, const http::Request& request, const char* opening) {
  auto response = client.send(request);
  if (!response) return std::move(response).take_error();
  if (!is_success(response->status)) return fail(status_failure(opening, *response, request));
  return {};
}

http::Request request_of(std::string method, std::string url, Headers headers, std::string body) {
  http::Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.body = std::move(body);
  return request;
}

http::Request json_request(std::string method, std::string url, Headers headers, const json& body) {
  headers.emplace_back("Content-Type", "application/json");
  return request_of(std::move(method), std::move(url), std::move(headers), body_text(body));
}

Status LineSplitter::emit(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return {};
  return on_line_(line);
}

Status LineSplitter::feed(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t end = piece.find('\n');
    if (end == std::string_view::npos) {
      if (partial_.size() + piece.size() > max_line_) {
        return fail("a result line is longer than " + http::size_text(max_line_));
      }
      partial_.append(piece);
      return {};
    }
    // A line that arrived whole is handed on without a copy.
    if (partial_.empty()) {
      LU_TRY(emit(piece.substr(0, end)));
    } else {
      if (partial_.size() + end > max_line_) return fail("a result line is longer than " + http::size_text(max_line_));
      partial_.append(piece.substr(0, end));
      std::string line = std::move(partial_);
      partial_.clear();
      LU_TRY(emit(line));
    }
    piece.remove_prefix(end + 1);
  }
  return {};
}

Status LineSplitter::finish() {
  std::string line = std::move(partial_);
  partial_.clear();
  return emit(line);
}

Status read_json_lines(const http::Client& client, http::Request request, const char* opening,
                       const std::function<void(const json&)>& on_object) {
  request.max_body = kResultsMaxBody;
  std::uint64_t number = 0;
  LineSplitter lines(
      [&](std::string_view text) -> Status {
        ++number;
        // The house codec: bounded nesting, so no line can exhaust the stack.
        auto parsed = json_text::parse(text);
        if (!parsed || !parsed->is_object()) {
          return fail(malformed(opening, "line " + std::to_string(number) + " is not a JSON object", text, request));
        }
        on_object(*parsed);
        return {};
      },
      kMaxResultLine);
  auto response = client.send_to(request, [&](std::span<const char> piece) {
    return lines.feed(std::string_view(piece.data(), piece.size()));
  });
  if (!response) return std::move(response).take_error();
  if (!is_success(response->status)) return fail(status_failure(opening, *response, request));
  return lines.finish();
}

namespace {

bool id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

Status check_items(const std::vector<BatchItem>& items, bool one_model) {
  if (items.empty()) return fail("A batch needs at least one request.");
  std::set<std::string_view> seen;
  for (const BatchItem& item : items) {
    const std::string& id = item.custom_id;
    bool ok = !id.empty() && id.size() <= 64;
    for (char c : id) ok = ok && id_char(c);
    if (!ok) return fail("Batch request id '" + id + "' must be 1 to 64 letters, digits, '_' or '-'.");
    if (!seen.insert(id).second) return fail("Batch request id '" + id + "' is used twice.");
    if (one_model && item.model_id != items.front().model_id) {
      return fail("One batch of this provider holds requests of one model; got '" + items.front().model_id +
                  "' and '" + item.model_id + "'.");
    }
  }
  return {};
}

Status check_limits(std::string_view kind, std::size_t items, std::size_t bytes) {
  if (items > batch_max_items(kind)) {
    return fail("A batch of " + std::to_string(items) + " requests is over the provider's limit of " +
                std::to_string(batch_max_items(kind)) + "; split it.");
  }
  if (bytes > batch_max_bytes(kind)) {
    return fail("A batch of " + std::to_string(bytes) + " bytes is over the provider's limit of " +
                std::to_string(batch_max_bytes(kind)) + " bytes; split it.");
  }
  return {};
}

Result<std::string> required_key(const BatchTarget& target) {
  if (target.key.empty()) return fail(kChatKeyRequired);
  return target.key;
}

}  // namespace lumora::provider_http::batch_wire

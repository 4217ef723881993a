#pragma once
// What the batch families share: sending one JSON request, reading a JSONL result file line by line as it
// arrives, and the checks made before a batch is sent. Internal to the
// batch_*.cpp files; every function is safe to call from any thread.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_text.h"
#include "base/result.h"
#include "http/http_client.h"
#include "provider_http/batch_api.h"
#include "provider_http/provider_request.h"
#include "provider_http/reply_members.h"

namespace lumora::provider_http::batch_wire {

inline constexpr const char* kSubmitFailed = "batch submit failed (";
inline constexpr const char* kUploadFailed = "batch upload failed (";
inline constexpr const char* kStatusFailed = "batch status failed (";
inline constexpr const char* kResultsFailed = "batch results failed (";
inline constexpr const char* kCancelFailed = "batch cancel failed (";

// Result files can be hundreds of megabytes; they are read as they arrive,
// so the cap only stops a server that never ends.
inline constexpr std::size_t kResultsMaxBody = std::size_t{2048} * http::kMiB;
// One result line holds one reply; longer ones are refused rather than held.
inline constexpr std::size_t kMaxResultLine = 64 * http::kMiB;


// "<opening without its parenthesis>: <what>: <excerpt of text>", for a reply
// that succeeded but lacks what the family needs.
std::string malformed(const char* opening, std::string_view what, std::string_view text,
                      const http::Request& request);

// Sends `request` and decodes a 2xx reply as JSON; any other status fails
// as the live adapters word it, with an excerpt free of credentials.
Result<json> send_json(const http::Client& client, const http::Request& request, const char* opening);

// The same, for a request whose reply body does not matter.
Status send_ok(const http::Client& client, const http::Request& request, const char* opening);

// A request without a body, or with `body` as it is.
http::Request request_of(std::string method, std::string url, Headers headers, std::string body = {});

// A request carrying `body` as JSON (Content-Type added).
http::Request json_request(std::string method, std::string url, Headers headers, const json& body);

// Splits a body into lines (LF or CRLF) as pieces arrive; blank lines are
// skipped. A line longer than `max_line` fails.
class LineSplitter {
 public:
  using OnLine = std::function<Status(std::string_view)>;
  LineSplitter(OnLine on_line, std::size_t max_line) : on_line_(std::move(on_line)), max_line_(max_line) {}

  Status feed(std::string_view piece);
  // Hands on a last line that had no line feed.
  Status finish();

 private:
  Status emit(std::string_view line);

  OnLine on_line_;
  std::size_t max_line_;
  std::string partial_;
};

// GETs a JSONL file and hands each line, a JSON object, to `on_object` as
// it arrives. A non-2xx reply fails as send_json words it; a line that is not
// a JSON object ends the transfer, naming the line.
Status read_json_lines(const http::Client& client, http::Request request, const char* opening,
                       const std::function<void(const json&)>& on_object);

// Refuses an empty batch, bad or repeated custom ids and, when `one_model`,
// items of more than one model.
Status check_items(const std::vector<BatchItem>& items, bool one_model);
// Refuses more items or bytes than `kind` allows in one batch.
Status check_limits(std::string_view kind, std::size_t items, std::size_t bytes);

// The key a family needs; "API key is required…" when there is none.
Result<std::string> required_key(const BatchTarget& target);

}  // namespace lumora::provider_http::batch_wire

#pragma once
// Loopback HTTP servers that speak the providers' documented wire formats.
//
// One server answers every family under any path prefix (OpenAI-compatible
// ".../models" and ".../chat/completions", Anthropic ".../messages", Gemini
// ".../v1beta/models" and ":generateContent", Cohere ".../v2/chat", fal.ai
// "/fal/v1/models" and "/fal-run/<endpoint id>", plus "/files/<name>"), records
// every request and can be scripted to answer otherwise. The same controls
// are reachable over HTTP under "/__control/" for tests in other processes
// ("respond", "requests", "reset", "strict" with {"unknownMembers": bool},
// "rate_limit": POST the settings of RateLimit in rate_limit.h, GET the
// counts, and "stream": POST the settings of StreamMode in stream_replies.h).
// A chat request that asks for a stream is answered with the family's
// server-sent events (stream_replies.h). The providers' batch services and
// their "batch" control are in batch_replies.h.
// The maker's cloud service lives beside them (fake_cloud.h).

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumora::fakes {

using json = nlohmann::json;
class FakeCloud;

struct RecordedRequest {
  std::string method;
  std::string path;   // raw, without the query
  std::string query;  // raw, without "?"
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;  // empty for multipart/form-data: see `form`
  std::map<std::string, std::string> form;  // multipart/form-data fields by name

  std::string header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
  json body_json() const { return json::parse(body, nullptr, false); }
};

// A scripted answer for requests whose method and path (without query)
// match; an empty method or "*" matches any. The newest matching script
// wins; `times` limits how often it is used (unlimited when absent).
struct Script {
  std::string method;
  std::string path;
  int status = 200;
  std::string body;
  std::map<std::string, std::string> headers;
  int delay_ms = 0;    // before answering
  bool reset = false;  // drop the connection without any answer
  int stall_ms = 0;    // send half the body, stall, then the rest
  std::string redirect;  // Location; status 302 unless a 3xx is given
  // The body is the request as received (request line with query, headers,
  // body), as a careless provider or proxy echoes it in an error page.
  bool echo_request = false;
  std::optional<int> times;

  static Script from_json(const json& j);
};

// What the rate-limited mode has seen since it was last set.
struct RateCounts {
  int answered = 0;  // chat replies with status 200
  int limited = 0;   // 429s
  int max_in_flight = 0;
  json to_json() const { return {{"answered", answered}, {"limited", limited}, {"maxInFlight", max_in_flight}}; }
};

class FakeProviderServer {
 public:
  // Listens on 127.0.0.1:`port` (0 picks a free port) on its own threads;
  // every connection gets its own thread, so no request waits for another.
  // Returns null when the port cannot be bound.
  static std::unique_ptr<FakeProviderServer> start(int port = 0);
  ~FakeProviderServer();

  int port() const;
  std::string base_url() const;  // "http://127.0.0.1:PORT"

  void script(Script s);
  // Forgets scripts, recorded requests and the strict mode, and ends the
  // delays and stalls of requests still being answered.
  void reset();
  // Answers 400 to chat bodies with undocumented members (see
  // refuse_unknown_members). Scripts still come first.
  void refuse_unknown_members(bool on);
  // The rate-limited mode: {"concurrent", "latencyMs", "retryAfter",
  // "headerForm"}; {"concurrent": 0} or reset() turns it off.
  void rate_limit(const json& settings);
  RateCounts rate_counts() const;
  // How streamed replies are sent: {"pieceMs", "failAfter", "dropAfter"};
  // {} or reset() sends them whole and at once.
  void stream_mode(const json& settings);
  // The batch services' settings (BatchMode in batch_replies.h) and report,
  // as POST and GET /__control/batch set and answer them.
  void batch_mode(const json& settings);
  json batch_report() const;
  std::vector<RecordedRequest> requests() const;
  // The fake cloud service under "/cloud/v1/lumora"; reset() resets it too.
  FakeCloud& cloud();
  json requests_json() const;

  struct State;

 private:
  FakeProviderServer() = default;
  std::shared_ptr<State> state_;
};

}  // namespace lumora::fakes

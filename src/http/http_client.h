#pragma once
// The one HTTP client shared by every network command.
//
// It adds no user agent and no default headers of its own, follows at most 10
// redirects over http and https only, drops credentials (Authorization,
// x-api-key, Cookie) when a redirect leaves the original origin, never sends
// a request body to another origin, verifies TLS peers, and limits every
// request (redirects included) to an overall time.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace lumora::http {

inline constexpr std::size_t kMiB = std::size_t{1} << 20;

// Descriptors one request in flight may hold: its connection, the wake-up
// pair of the multi handle it runs in, and the pair a name lookup holds.
inline constexpr std::size_t kDescriptorsPerRequest = 5;

// The failure text of a request that was cancelled.
inline constexpr const char* kStopped = "Stopped";

// Lets another thread end a request at once: cancel() sets the flag and wakes
// the transfer waiting on it, which then fails with kStopped. A request whose
// flag is already set is not sent. Safe to use from any thread.
class Cancellation {
 public:
  void cancel();
  bool cancelled() const { return cancelled_.load(); }

  // Used by the client around one transfer: the libcurl multi handle to wake.
  void attach(void* multi);
  void detach();

 private:
  std::atomic<bool> cancelled_{false};
  // State below is protected by mu_: the transfer to wake, while it runs.
  std::mutex mu_;
  void* multi_ = nullptr;
};

// What the caller may learn of one request beyond its result: the final
// response's status and headers (also when the status is a failure), and
// whether the connection failed before any byte of the request went out.
struct Outcome {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-case
  bool not_sent = false;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent for any method other than GET
  std::shared_ptr<Cancellation> cancel;  // optional
  // A longer reply is abandoned with an error naming the limit, so a broken
  // or hostile server cannot make us hold its reply without end.
  std::size_t max_body = 16 * kMiB;
  // False: a redirect to another origin fails instead of being followed,
  // for a service that never sends its callers elsewhere.
  bool follow_other_origins = true;
  // Filled by the client when set; owned by the caller.
  Outcome* outcome = nullptr;
};

struct Response {
  long status = 0;
  std::string body;
  // The final response's headers, names lower-case.
  std::vector<std::pair<std::string, std::string>> headers;
  // From just before the request was sent to the end of the final response's
  // headers (before its body was read).
  std::chrono::milliseconds latency{0};
};

struct ClientOptions {
  std::chrono::milliseconds overall_timeout{std::chrono::seconds(300)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  // Once the reply's headers are in, a body arriving slower than 1 byte a
  // second over this span is abandoned. Waiting for the headers is bounded
  // by the overall limit only: a model may think for minutes before it
  // answers.
  std::chrono::milliseconds stall_time{std::chrono::seconds(60)};
};

// Receives the body of a successful (2xx) reply piece by piece; a failure
// ends the transfer and becomes the request's error text.
using BodySink = std::function<Status(std::span<const char>)>;

class Client {
 public:
  // Builds the shared client (300-second overall limit per request).
  static Result<std::unique_ptr<Client>> create();
  static Result<std::unique_ptr<Client>> create(ClientOptions options);

  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends one request and reads the whole reply. Any status is a response;
  // only transport failures (bad address, scheme other than http/https,
  // connection, TLS, time-out, a stalled body, a body over the request's
  // limit, too many redirects, a redirect that would carry the body to
  // another origin) are errors. An error text never holds the
  // value of a query parameter that looks like a credential.
  // Safe to call from any thread, any number at once.
  Result<Response> send(const Request& request) const;
  // The same, but the body of a 2xx reply goes to `sink` as it arrives
  // (Response::body stays empty); other replies are read as by send.
  Result<Response> send_to(const Request& request, const BodySink& sink) const;

  struct Impl;

 private:
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// "16 MiB", or "N bytes" for a size that is not whole mebibytes.
std::string size_text(std::size_t bytes);

// "404 Not Found"; "<code> <unknown status code>" without a standard phrase.
std::string status_text(long code);

// `url` with the value of every credential-like query parameter ("key",
// "api_key", "token", …) replaced by "REDACTED".
std::string redact_url(std::string_view url);

}  // namespace lumora::http

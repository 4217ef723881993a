/*
 * Runs HTTP requests on libcurl and follows redirects itself, deciding at each one what may travel
 * on. A public send takes a pooled handle and loops over hops. For each hop it sets the handle up
 * afresh and drives the transfer, while libcurl's callbacks fill a Hop with headers, body and the
 * reason for an early end. That result becomes a response, another hop or an error text with
 * secrets removed. Concurrent requests meet at the idle pool and at libcurl's share object, which
 * have separate locks. One deadline, fixed at the start, covers the hops together.
 */
#include "http/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <mutex>

#include "http/redaction.h"
#include "http/url_parts.h"

namespace lumora::http {
namespace {

using Clock = std::chrono::steady_clock;

// Counts redirects followed, so one request may make up to 11 transfers. The refusal text in send
// spells the number out and has to change with it.
constexpr int kMaxRedirects = 10;
// Bounds the handles kept between requests, not the requests in flight; a handle released beyond
// it is destroyed and its connections close.
constexpr std::size_t kMaxIdleHandles = 32;

CURLcode global_init() {
  // The static makes the first caller run the initialisation while concurrent callers wait. A
  // failure is remembered too, so later calls report the same code.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using Multi = std::unique_ptr<CURLM, MultiDeleter>;

// An easy handle runs inside its own multi handle, which keeps its live
// connections between requests and can be woken from another thread.
struct Handle {
  Easy easy;
  Multi multi;
};

struct ShareDeleter {
  void operator()(CURLSH* s) const { curl_share_cleanup(s); }
};

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: tolower is undefined for negative values, which a plain char can
           // hold for bytes above 0x7F.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool has_header(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

// Removes every entry whose name matches, whatever its case, since the caller may have written a
// header in any case or more than once.
void drop_headers(std::vector<std::pair<std::string, std::string>>& headers,
                  std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& h) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return iequals(h.first, n); });
  });
}

// One transfer's limits and results. libcurl holds its address as callback data, so it must not
// move until the transfer has ended. Each redirect gets a new one, so body and counters start from
// zero.
struct Hop {
  long status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string location;
  // The zero time point means that no header block has ended yet; on_progress keeps the stall
  // check off until then.
  Clock::time_point headers_at{};

  // Limits and the sink of this transfer.
  CURL* easy = nullptr;
  std::size_t max_body = 0;
  const BodySink* sink = nullptr;
  const Cancellation* cancel = nullptr;
  Clock::duration stall_time{};

  // What the transfer has seen so far.
  std::size_t received = 0;
  // Becomes 0 or 1 at the first piece of body and stays so for the rest of the transfer.
  int streaming = -1;  // unknown until the first piece of body
  bool too_large = false;
  bool stalled = false;
  std::string sink_error;
  Clock::time_point window_start{};
  std::size_t window_bytes = 0;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const std::size_t n = size * count;
  // received never exceeds max_body, so the subtraction cannot wrap, whereas adding n to received
  // could. With a limit of 12 and 10 received, a piece of 2 is taken and one of 3 ends the
  // transfer. Streamed bodies count against the limit too.
  if (n > hop->max_body - hop->received) {
    hop->too_large = true;
    return 0;  // libcurl ends the transfer
  }
  hop->received += n;
  hop->window_bytes += n;
  if (hop->streaming < 0) {
    long code = 0;
    curl_easy_getinfo(hop->easy, CURLINFO_RESPONSE_CODE, &code);
    // Redirect and error bodies are gathered in memory even when a sink is given, so the sink sees
    // nothing but a 2xx reply.
    hop->streaming = hop->sink && code >= 200 && code <= 299;
  }
  if (!hop->streaming) {
    hop->body.append(data, n);
    return n;
  }
  if (auto written = (*hop->sink)(std::span<const char>(data, n)); !written) {
    // The sink's own text is kept here because libcurl will only report a generic write error for
    // the short return.
    hop->sink_error = written.error();
    return 0;
  }
  return n;
}

// A blank line ends a header block; the last block is the final response's.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  std::string_view line(data, size * count);
  auto* hop = static_cast<Hop*>(user);
  if (line == "\r\n" || line == "\n") {
    // Interim blocks such as a 100 reply pass here as well; each later blank line overwrites the
    // time. The stall window starts here, so time spent waiting for headers does not count as a
    // stall.
    hop->headers_at = hop->window_start = Clock::now();
    hop->window_bytes = 0;
    return size * count;
  }
  // A status line opens a new block, so headers of an earlier interim reply are dropped.
  if (line.starts_with("HTTP/")) {
    hop->headers.clear();
    return size * count;
  }
  const std::size_t colon = line.find(':');
  // Bounded, so a hostile server cannot grow the list without end.
  if (colon == std::string_view::npos || hop->headers.size() >= 200) return size * count;
  // Names are stored in lower case, values trimmed and cut to 1024 bytes: "Content-Type:
  // text/plain\r\n" becomes "content-type" and "text/plain".
  std::string name(line.substr(0, colon));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
    value.remove_suffix(1);
  }
  hop->headers.emplace_back(std::move(name), std::string(value.substr(0, 1024)));
  return size * count;
}

// Called about once a second while the transfer runs, and on every piece.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* hop = static_cast<Hop*>(user);
  // A non-zero return makes libcurl abort. It reports the same code for a stop and for a stall, so
  // perform tells them apart by the cancel flag and by stalled.
  if (hop->cancel && hop->cancel->cancelled()) return 1;
  if (hop->headers_at == Clock::time_point{}) return 0;
  const auto now = Clock::now();
  if (now - hop->window_start < hop->stall_time) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(hop->stall_time).count();
  // The window needs at least one byte for each second of its span: with 60 s, 59 bytes are a
  // stall and 60 start a new window. The minimum of 1 keeps the test meaningful for spans under a
  // second, where the division gives 0.
  if (hop->window_bytes < static_cast<std::size_t>(std::max<long long>(seconds, 1))) {
    hop->stalled = true;
    return 1;
  }
  hop->window_start = now;
  hop->window_bytes = 0;
  return 0;
}

std::string transport_error(const std::string& url, std::string detail) {
  // libcurl's detail may repeat parts of the address, so the secrets of the url are removed from
  // it as well.
  return "error sending request for url (" + redact_url(url) + "): " + redact_secrets_in(detail, url);
}

}  // namespace

struct Client::Impl {
  ClientOptions options;
  // Declared before idle, so the pooled handles that use the share are destroyed first; libcurl
  // refuses to clean up a share still in use.
  std::unique_ptr<CURLSH, ShareDeleter> share;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;

  // State below is protected by idle_mu. Idle handles keep their live
  // connections, so a later request to the same host can reuse one.
  std::mutex idle_mu;
  std::vector<Handle> idle;

  // Null members when libcurl cannot create a handle.
  Handle acquire() {
    {
      std::lock_guard lock(idle_mu);
      if (!idle.empty()) {
        // Takes the handle released last, whose connections are the likeliest to be still open. It
        // belongs to the caller alone until released, so the transfer itself needs no lock.
        Handle h = std::move(idle.back());
        idle.pop_back();
        return h;
      }
    }
    return Handle{Easy(curl_easy_init()), Multi(curl_multi_init())};
  }

  void release(Handle h) {
    std::lock_guard lock(idle_mu);
    // With the pool full, the handle is destroyed when the parameter goes out of scope.
    if (idle.size() < kMaxIdleHandles) idle.push_back(std::move(h));
  }

  Result<Hop> perform(Handle& h, const Request& request, const BodySink* sink, const std::string& method,
                      const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                      const std::string& body, Clock::time_point deadline);
  Result<Response> send(const Request& request, const BodySink* sink);
};

namespace {

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  // One mutex per kind of shared data. The access argument is ignored, so readers exclude each
  // other too.
  static_cast<Client::Impl*>(user)->share_locks[data].lock();
}
void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<Client::Impl*>(user)->share_locks[data].unlock();
}

}  // namespace

Result<std::unique_ptr<Client>> Client::create() { return create(ClientOptions{}); }

Result<std::unique_ptr<Client>> Client::create(ClientOptions options) {
  if (CURLcode rc = global_init(); rc != CURLE_OK) return fail(curl_easy_strerror(rc));
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->share.reset(curl_share_init());
  if (!impl->share) return fail("could not create the shared handle");
  // Connections are not shared between threads (libcurl does not support
  // that); name lookups and TLS sessions are.
  CURLSH* s = impl->share.get();
  curl_share_setopt(s, CURLSHOPT_LOCKFUNC, lock_share);
  curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, unlock_share);
  // A raw pointer to the Impl, which stays valid when the unique_ptr is moved into the Client,
  // since the object itself does not move.
  curl_share_setopt(s, CURLSHOPT_USERDATA, impl.get());
  curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return std::unique_ptr<Client>(new Client(std::move(impl)));
}

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
Client::~Client() = default;

void Cancellation::cancel() {
  std::lock_guard lock(mu_);
  cancelled_ = true;
  // The wake-up happens under the lock, so detach cannot finish while it is running and the multi
  // handle cannot be destroyed beneath it.
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void Cancellation::attach(void* multi) {
  std::lock_guard lock(mu_);
  // Holds one multi handle at a time; a second attach replaces the first.
  multi_ = multi;
}

void Cancellation::detach() {
  std::lock_guard lock(mu_);
  multi_ = nullptr;
}

namespace {

// Runs the transfer set up on `h` to its end, or until `cancel` is set.
CURLcode run_transfer(Handle& h, Cancellation* cancel) {
  CURLM* m = h.multi.get();
  // Fails before attach, so there is nothing to detach. The multi error is turned into an easy
  // code because the caller handles only those.
  if (CURLMcode mc = curl_multi_add_handle(m, h.easy.get()); mc != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  if (cancel) cancel->attach(m);
  CURLcode result = CURLE_OK;
  for (bool done = false; !done;) {
    int running = 0;
    if (curl_multi_perform(m, &running) != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done) break;
    // Checked after attach and before each wait: a cancel() that came before attach had nothing to
    // wake and is caught here. One that comes after this check makes the following poll return at
    // once.
    if (cancel && cancel->cancelled()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    // Returns early on socket activity and on Cancellation::cancel().
    if (curl_multi_poll(m, nullptr, 0, 1000, nullptr) != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      break;
    }
  }
  // Detach comes first, so no cancel() can reach the multi handle once this function has returned.
  // Removing the easy handle leaves its connections in the multi handle for the next request and
  // lets the easy handle be set up again.
  if (cancel) cancel->detach();
  curl_multi_remove_handle(m, h.easy.get());
  return result;
}

}  // namespace

Result<Hop> Client::Impl::perform(Handle& handle, const Request& request, const BodySink* sink,
                                  const std::string& method, const std::string& url,
                                  const std::vector<std::pair<std::string, std::string>>& headers,
                                  const std::string& body, Clock::time_point deadline) {
  Cancellation* cancel = request.cancel.get();
  if (cancel && cancel->cancelled()) return fail(kStopped);
  auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // libcurl reads a time-out of 0 as no limit, so an expired deadline, or one less than a
  // millisecond away, must fail here.
  if (remaining.count() <= 0) return fail(transport_error(url, "operation timed out"));

  CURL* h = handle.easy.get();
  Hop hop;
  hop.easy = h;
  hop.max_body = request.max_body;
  hop.sink = sink;
  hop.cancel = cancel;
  hop.stall_time = options.stall_time;
  char errbuf[CURL_ERROR_SIZE] = {0};
  // Clears the options of the previous hop or request but keeps live connections, so everything
  // needed is set again below.
  curl_easy_reset(h);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, share.get());
  // Keeps libcurl from using signals for time-outs, which does not work in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // followed below, with our own checks
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Loopback addresses are reached directly even when the environment names a proxy.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  // Connecting may not outlast the whole request: with 5 s left and a connect limit of 15 s, it
  // gets 5 s.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min(remaining, options.connect_timeout).count()));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
  // Ends a transfer that is busy moving data as soon as a stop is seen, and
  // one whose body has stalled.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);

  // Only the caller's headers go out: libcurl's own Accept and Expect are
  // suppressed, and so is its form Content-Type for bodies without one.
  Slist list;
  auto append = [&list](const std::string& line) {
    // Appending returns the head of the list, often the same pointer as before. The owner
    // therefore has to let go first, or reset would free the list it is about to keep. On failure
    // null comes back and the old list stays owned.
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next) {
      (void)list.release();
      list.reset(next);
    }
    return next != nullptr;
  };
  for (const auto& [name, value] : headers) {
    // libcurl takes "Name:" as an order to remove a header, so one with an empty value is written
    // "Name;", which sends it empty.
    if (!append(value.empty() ? name + ";" : name + ": " + value)) return fail(transport_error(url, "out of memory"));
  }
  if (!has_header(headers, "Accept")) append("Accept:");
  append("Expect:");
  const bool sends_body = method != "GET" && method != "HEAD";
  if (sends_body && !has_header(headers, "Content-Type")) append("Content-Type:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

  if (method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // The explicit size lets the body contain zero bytes. The next option stores only the pointer,
    // so body must outlive the transfer. Other methods, such as PUT, use the same path with just
    // the method name replaced.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  CURLcode rc = run_transfer(handle, cancel);
  // The order of these checks decides the message. A stop wins even over a transfer that
  // completed, and the limit, sink and stall reasons come before rc, which would only show a write
  // error or an abort.
  if (cancel && cancel->cancelled()) return fail(kStopped);
  if (hop.too_large) {
    return fail("response from url (" + redact_url(url) + ") is larger than the limit of " +
                size_text(request.max_body));
  }
  if (!hop.sink_error.empty()) return fail(std::move(hop.sink_error));
  if (hop.stalled) {
    return fail(transport_error(url, "the reply stalled (less than 1 byte a second for " +
                                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                            options.stall_time)
                                                            .count()) +
                                         " s)"));
  }
  if (rc != CURLE_OK) {
    if (request.outcome && (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                            rc == CURLE_COULDNT_RESOLVE_PROXY)) {
      request.outcome->not_sent = true;
    }
    // errbuf starts out empty, so an empty first byte means libcurl wrote no detail and the
    // general text for the code is used.
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    return fail(transport_error(url, detail));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &hop.status);
  char* location = nullptr;
  // With following switched off, libcurl gives the absolute address it would have gone to, a
  // relative Location already resolved. The string belongs to the handle, so it is copied.
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) hop.location = location;
  if (hop.headers_at == Clock::time_point{}) hop.headers_at = Clock::now();
  // The header list and errbuf end with this call, while the handle may go back to the pool, so it
  // must not keep pointers to them.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  return hop;
}

namespace {

// A failure's text names addresses a server chose (a redirect's Location),
// which may reflect a credential in any form, also in the path.
Result<Response> without_credentials(Result<Response> result, const Request& request) {
  if (result) return result;
  return fail(redact_credentials(result.error(), request_credentials(request)));
}

}  // namespace

Result<Response> Client::send(const Request& request) const {
  return without_credentials(impl_->send(request, nullptr), request);
}

Result<Response> Client::send_to(const Request& request, const BodySink& sink) const {
  return without_credentials(impl_->send(request, &sink), request);
}

std::string size_text(std::size_t bytes) {
  // 16777216 gives "16 MiB", 1048577 gives "1048577 bytes", and 0 gives "0 bytes" rather than "0
  // MiB".
  if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// Follows the request through its redirects. The local method, body, headers and url are rewritten
// on the way, while request keeps the original; first stays the origin that later hops are
// compared with.
Result<Response> Client::Impl::send(const Request& request, const BodySink* sink) {
  const auto start = Clock::now();
  const auto deadline = start + options.overall_timeout;

  auto first = parse_url_parts(request.url);
  if (!first) return fail(transport_error(request.url, first.error()));
  std::string method = request.method;
  std::string body = request.body;
  auto headers = request.headers;
  std::string url = request.url;

  Handle h = acquire();
  if (!h.easy || !h.multi) return fail(transport_error(url, "could not create a request handle"));

  for (int redirects = 0;; ++redirects) {
    auto hop = perform(h, request, sink, method, url, headers, body, deadline);
    if (!hop) return std::move(hop).take_error();
    const long s = hop->status;
    // A 3xx without a usable Location, such as 304, is returned as an ordinary response.
    const bool redirect = (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && !hop->location.empty();
    if (!redirect) {
      // The one place where a handle goes back to the pool; on the error paths it is destroyed
      // together with its connections.
      release(std::move(h));
      if (request.outcome) {
        request.outcome->status = s;
        // Copied before the response below moves the headers out of the hop. The latency counts
        // from start, so it includes earlier redirects.
        request.outcome->headers = hop->headers;
      }
      return Response{s, std::move(hop->body), std::move(hop->headers),
                      std::chrono::duration_cast<std::chrono::milliseconds>(hop->headers_at - start)};
    }
    if (redirects == kMaxRedirects) return fail(transport_error(url, "too many redirects (more than 10)"));
    auto next = parse_url_parts(hop->location);
    if (!next) return fail(transport_error(hop->location, "redirect refused: " + next.error()));
    // Compared with the first origin, not the previous hop. Headers dropped once stay dropped,
    // even if a later redirect leads back.
    const bool elsewhere = !next->same_origin(*first);
    if (elsewhere && !request.follow_other_origins) {
      return fail(transport_error(url, "redirect to another origin refused"));
    }
    // Credentials belong to the origin they were given for.
    if (elsewhere) drop_headers(headers, {"Authorization", "x-api-key", "Cookie"});
    // A POST answered by 301 or 302 goes on as GET without its body, and 303 does this to any
    // method but HEAD. A PUT answered by 302, or anything answered by 307 or 308, keeps its method
    // and body.
    if ((s == 303 && method != "HEAD") || ((s == 301 || s == 302) && method == "POST")) {
      method = "GET";
      body.clear();
      drop_headers(headers, {"Content-Type", "Content-Length"});
    }
    // So does the body: it may hold a token or the user's prompt.
    if (elsewhere && method != "GET" && method != "HEAD") {
      // Tested after the rewrite above: a POST that a 302 turned into GET may go on elsewhere,
      // while one redirected by 307 ends here.
      return fail(transport_error(url, "redirect refused: the request body is not sent to another origin"));
    }
    url = hop->location;
  }
}

}  // namespace lumora::http

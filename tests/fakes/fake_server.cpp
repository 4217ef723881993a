#include "fake_server.h"
#include "rate_limit.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <csignal>
#include <mutex>
#include <atomic>
#include <thread>

#include "batch_replies.h"
#include "fake_cloud.h"
#include "provider_replies.h"
#include "stream_replies.h"

namespace lumora::fakes {
namespace {

// Every connection is served at once: an idle thread takes it, or a new one
// is started (httplib's fixed pool would queue requests that arrive together,
// and a run of 200 pairs must all be in flight). Finished threads wait for
// the next connection, so a burst after the first pays no thread start.
class ElasticPool : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(fn));
    if (idle_ > 0) {
      --idle_;
      wake_.notify_one();
      return;
    }
    threads_.emplace_back([this] { work(); });
  }
  void shutdown() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (!jobs_.empty()) {
        auto fn = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        fn();
        lock.lock();
        continue;
      }
      if (stopping_) return;
      ++idle_;
      // enqueue() takes this thread out of idle_ when it hands it a job.
      wake_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  // State below is protected by mu_.
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  int idle_ = 0;
  bool stopping_ = false;
};

int port_of(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// httplib does not hand the socket to handlers; find it by its two ports and
// make the kernel drop the connection without an answer.
void drop_connection(int local_port, int remote_port) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    int fd = atoi(e->d_name);
    if (fd <= 2) continue;
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    if (port_of(local) != local_port || port_of(peer) != remote_port) continue;
    linger lg{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    shutdown(fd, SHUT_RDWR);
    break;
  }
  closedir(dir);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

Script Script::from_json(const json& j) {
  Script s;
  s.method = j.value("method", std::string());
  s.path = j.value("path", std::string());
  s.status = j.value("status", 200);
  if (j.contains("body")) s.body = j["body"].is_string() ? j["body"].get<std::string>() : j["body"].dump();
  if (j.contains("headers") && j["headers"].is_object()) {
    for (const auto& [k, v] : j["headers"].items()) s.headers[k] = v.is_string() ? v.get<std::string>() : v.dump();
  }
  s.delay_ms = j.value("delayMs", 0);
  s.reset = j.value("reset", false);
  s.stall_ms = j.value("stallMs", 0);
  if (j.contains("redirect") && j["redirect"].is_string()) s.redirect = j["redirect"].get<std::string>();
  s.echo_request = j.value("echoRequest", false);
  if (j.contains("times") && j["times"].is_number_integer()) s.times = j["times"].get<int>();
  return s;
}

struct FakeProviderServer::State {
  httplib::Server server;
  std::thread listener;
  std::atomic<bool> listening_done{false};
  int port = 0;
  int listen_fd = -1;
  FakeCloud cloud;  // locks its own state
  FakeBatches batches;  // locks its own state

  // State below is protected by mu.
  mutable std::mutex mu;
  std::vector<Script> scripts;  // oldest first
  std::vector<RecordedRequest> requests;
  bool strict_members = false;
  RateLimit limit;  // off while limit.concurrent is 0
  StreamMode stream_mode;
  RateCounts counts;
  int in_flight = 0;
  // Bumped by reset() and at shutdown: delays and stalls in progress end, so
  // a test that leaves a request hanging does not hold up the next one.
  std::uint64_t generation = 0;
  bool stopping = false;
  std::condition_variable woken;

  // Sleeps `ms` unless a reset or shutdown comes first.
  void pause(int ms) {
    std::unique_lock lock(mu);
    const std::uint64_t started = generation;
    woken.wait_for(lock, std::chrono::milliseconds(ms), [&] { return generation != started || stopping; });
  }

  void forget() {
    scripts.clear();
    requests.clear();
    strict_members = false;
    limit = RateLimit{};
    counts = RateCounts{};
    stream_mode = StreamMode{};
    cloud.reset();
    batches.reset();
    ++generation;
    woken.notify_all();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  std::optional<Script> take_script(const RecordedRequest& r) {
    std::lock_guard lock(mu);
    for (auto it = scripts.rbegin(); it != scripts.rend(); ++it) {
      bool method_ok = it->method.empty() || it->method == "*" || it->method == r.method;
      if (!method_ok || it->path != r.path) continue;
      Script s = *it;
      if (it->times && --*it->times <= 0) scripts.erase(std::next(it).base());
      return s;
    }
    return std::nullopt;
  }

  json requests_json() const {
    std::lock_guard lock(mu);
    json out = json::array();
    for (const auto& r : requests) {
      out.push_back({{"method", r.method}, {"path", r.path}, {"query", r.query}, {"headers", r.headers}, {"body", r.body}});
      if (!r.form.empty()) out.back()["form"] = r.form;
    }
    return out;
  }

  void control(const RecordedRequest& r, httplib::Response& res) {
    if (r.path == "/__control/respond" && r.method == "POST") {
      json j = json::parse(r.body, nullptr, false);
      if (j.is_discarded() || !(j.is_object() || j.is_array())) {
        res.status = 400;
        res.set_content(R"({"error":"expected a JSON object"})", "application/json");
        return;
      }
      std::lock_guard lock(mu);
      for (const json& one : j.is_array() ? j : json::array({j})) scripts.push_back(Script::from_json(one));
      res.set_content(R"({"ok":true})", "application/json");
    } else if (r.path == "/__control/requests" && r.method == "GET") {
      res.set_content(requests_json().dump(), "application/json");
    } else if (r.path == "/__control/strict" && r.method == "POST") {
      json j = json::parse(r.body, nullptr, false);
      std::lock_guard lock(mu);
      strict_members = j.is_object() && j.value("unknownMembers", false);
      res.set_content(R"({"ok":true})", "application/json");
    } else if (r.path == "/__control/rate_limit" && r.method == "POST") {
      json j = json::parse(r.body, nullptr, false);
      std::lock_guard lock(mu);
      limit = RateLimit::from_json(j);
      counts = RateCounts{};
      res.set_content(R"({"ok":true})", "application/json");
    } else if (r.path == "/__control/rate_limit" && r.method == "GET") {
      std::lock_guard lock(mu);
      res.set_content(counts.to_json().dump(), "application/json");
    } else if (r.path == "/__control/stream" && r.method == "POST") {
      json j = json::parse(r.body, nullptr, false);
      std::lock_guard lock(mu);
      stream_mode = StreamMode::from_json(j);
      res.set_content(R"({"ok":true})", "application/json");
    } else if (r.path == "/__control/batch") {
      DefaultReply d = batches.control(r);
      res.status = d.status;
      res.set_content(d.body, d.content_type);
    } else if (r.path == "/__control/reset" && r.method == "POST") {
      std::lock_guard lock(mu);
      forget();
      res.set_content(R"({"ok":true})", "application/json");
    } else {
      res.status = 404;
      res.set_content(R"({"error":"unknown control"})", "application/json");
    }
  }

  void answer(const Script& s, const httplib::Request& req, httplib::Response& res) {
    if (s.delay_ms > 0) pause(s.delay_ms);
    if (s.reset) {
      drop_connection(port, req.remote_port);
      return;
    }
    std::string content_type = "application/json";
    for (const auto& [k, v] : s.headers) {
      if (lower(k) == "content-type") content_type = v;
    }
    res.status = s.status;
    if (!s.redirect.empty()) {
      res.status = s.status >= 300 && s.status <= 399 ? s.status : 302;
      res.set_header("Location", s.redirect);
    }
    for (const auto& [k, v] : s.headers) {
      if (lower(k) != "content-type") res.set_header(k, v);
    }
    if (s.echo_request) {
      std::string echo = req.method + " " + req.target + "\n";
      for (const auto& [k, v] : req.headers) echo += k + ": " + v + "\n";
      res.set_content(echo + "\n" + req.body, "text/plain");
      return;
    }
    if (s.stall_ms > 0 && !s.body.empty()) {
      res.set_content_provider(s.body.size(), content_type,
                               [this, body = s.body, stall = s.stall_ms](size_t offset, size_t,
                                                                         httplib::DataSink& sink) {
                                 if (offset != 0) return true;
                                 std::size_t half = body.size() / 2;
                                 if (!sink.write(body.data(), half)) return false;
                                 pause(stall);
                                 return sink.write(body.data() + half, body.size() - half);
                               });
      return;
    }
    if (s.stall_ms > 0) pause(s.stall_ms);
    res.set_content(s.body, content_type);
  }

  // Sends the events as they are due; a piece is flushed before the wait for
  // the next, so a client sees it at once.
  void stream(StreamedReply reply, httplib::Response& res) {
    StreamMode mode;
    {
      std::lock_guard lock(mu);
      mode = stream_mode;
    }
    res.status = 200;
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider("text/event-stream", [this, reply = std::move(reply), mode](
                                                              size_t, httplib::DataSink& sink) {
      for (const auto& e : reply.head) {
        if (!sink.write(e.data(), e.size())) return false;
      }
      for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
        if (static_cast<int>(i) == mode.drop_after) return false;  // no closing chunk: the reply breaks off
        if (static_cast<int>(i) == mode.fail_after) {
          if (!sink.write(reply.error.data(), reply.error.size())) return false;
          sink.done();
          return true;
        }
        if (mode.piece_ms > 0) pause(mode.piece_ms);
        if (!sink.write(reply.pieces[i].data(), reply.pieces[i].size())) return false;
      }
      for (const auto& e : reply.tail) {
        if (!sink.write(e.data(), e.size())) return false;
      }
      sink.done();
      return true;
    });
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    std::size_t q = req.target.find('?');
    r.path = req.target.substr(0, q);
    r.query = q == std::string::npos ? "" : req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) {
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      r.headers[lower(k)] = v;
    }
    r.body = req.body;
    for (const auto& [name, part] : req.files) r.form[name] = part.content;
    if (FakeCloud::owns_control(r.path)) {
      DefaultReply d = cloud.control(r);
      res.status = d.status;
      res.set_content(d.body, d.content_type);
      return;
    }
    if (r.path.rfind("/__control/", 0) == 0) {
      control(r, res);
      return;
    }
    const bool cloud_path = FakeCloud::owns(r.path);
    // The page itself calls the cloud (telemetry erase), across origins.
    if (cloud_path) res.set_header("Access-Control-Allow-Origin", "*");
    if (cloud_path && r.method == "OPTIONS") {
      res.status = 204;
      res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
      res.set_header("Access-Control-Allow-Headers", "Content-Type");
      res.set_header("Access-Control-Max-Age", "600");
      return;
    }
    bool strict = false;
    std::optional<RateLimit> limited;
    bool admitted = false;
    {
      std::lock_guard lock(mu);
      requests.push_back(r);
      strict = strict_members;
      if (limit.concurrent > 0 && is_chat_request(r)) {
        if (in_flight >= limit.concurrent) {
          ++counts.limited;
          limited = limit;
        } else {
          admitted = true;
          counts.max_in_flight = std::max(counts.max_in_flight, ++in_flight);
        }
      }
    }
    if (limited) {
      LimitedReply l = limited_reply(r, *limited);
      res.status = l.reply.status;
      for (const auto& [k, v] : l.headers) res.set_header(k, v);
      res.set_content(l.reply.body, l.reply.content_type);
      return;
    }
    if (admitted) {
      pause(limit_latency());
      reply_to(req, r, res, strict);
      std::lock_guard lock(mu);
      --in_flight;
      if (res.status == 200) ++counts.answered;
      return;
    }
    reply_to(req, r, res, strict);
  }

  int limit_latency() {
    std::lock_guard lock(mu);
    return limit.latency_ms;
  }

  void reply_to(const httplib::Request& req, const RecordedRequest& r, httplib::Response& res, bool strict) {
    const bool cloud_path = FakeCloud::owns(r.path);
    if (auto s = take_script(r)) {
      answer(*s, req, res);
      return;
    }
    std::optional<DefaultReply> refused = strict ? fakes::refuse_unknown_members(r) : std::nullopt;
    if (!refused) {
      if (auto streamed = streamed_reply(r)) return stream(std::move(*streamed), res);
      if (auto batch = batches.answer(r, origin())) {
        res.status = batch->status;
        res.set_content(batch->body, batch->content_type);
        return;
      }
    }
    DefaultReply d = refused ? *refused : cloud_path ? cloud.answer(r, origin()) : default_reply(r, origin());
    res.status = d.status;
    res.set_content(d.body, d.content_type);
  }
};

std::unique_ptr<FakeProviderServer> FakeProviderServer::start(int port) {
  std::signal(SIGPIPE, SIG_IGN);  // writes to a dropped connection must not end the process
  auto st = std::make_shared<State>();
  State* raw = st.get();
  st->server.new_task_queue = [] { return new ElasticPool; };
  st->server.set_keep_alive_timeout(1);
  st->server.set_socket_options([raw](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Inherited by accepted sockets: answers go out without Nagle's delay.
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    raw->listen_fd = sock;
  });
  auto handler = [raw](const httplib::Request& req, httplib::Response& res) { raw->handle(req, res); };
  st->server.Get(".*", handler);
  st->server.Post(".*", handler);
  st->server.Put(".*", handler);
  st->server.Delete(".*", handler);
  st->server.Patch(".*", handler);
  st->server.Options(".*", handler);
  if (port == 0) {
    st->port = st->server.bind_to_any_port("127.0.0.1");
    if (st->port <= 0) return nullptr;
  } else {
    if (!st->server.bind_to_port("127.0.0.1", port)) return nullptr;
    st->port = port;
  }
  // A burst of connections must not overflow the accept queue.
  if (st->listen_fd >= 0) ::listen(st->listen_fd, 1024);
  st->listener = std::thread([raw] {
    raw->server.listen_after_bind();
    raw->listening_done = true;
  });
  // stop() is ignored until the accept loop runs, so a server stopped right
  // after it started would never end.
  while (!st->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::unique_ptr<FakeProviderServer> out(new FakeProviderServer());
  out->state_ = std::move(st);
  return out;
}

namespace {

// A connection attempt wakes an accept() that a stop() raced with.
void poke(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::close(fd);
}

}  // namespace

FakeProviderServer::~FakeProviderServer() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
    state_->woken.notify_all();
  }
  // The library's stop() can miss an accept loop that is just starting, which
  // then waits forever: stop and knock until the loop has really ended.
  for (int i = 0; i < 500 && !state_->listening_done; ++i) {
    state_->server.stop();
    if (state_->listening_done) break;
    poke(state_->port);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (state_->listener.joinable()) state_->listener.join();
}

int FakeProviderServer::port() const { return state_->port; }
std::string FakeProviderServer::base_url() const { return state_->origin(); }

void FakeProviderServer::script(Script s) {
  std::lock_guard lock(state_->mu);
  state_->scripts.push_back(std::move(s));
}

void FakeProviderServer::reset() {
  std::lock_guard lock(state_->mu);
  state_->forget();
}

void FakeProviderServer::stream_mode(const json& settings) {
  std::lock_guard lock(state_->mu);
  state_->stream_mode = StreamMode::from_json(settings);
}

void FakeProviderServer::rate_limit(const json& settings) {
  std::lock_guard lock(state_->mu);
  state_->limit = RateLimit::from_json(settings);
  state_->counts = RateCounts{};
}

RateCounts FakeProviderServer::rate_counts() const {
  std::lock_guard lock(state_->mu);
  return state_->counts;
}

void FakeProviderServer::refuse_unknown_members(bool on) {
  std::lock_guard lock(state_->mu);
  state_->strict_members = on;
}

std::vector<RecordedRequest> FakeProviderServer::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->requests;
}

void FakeProviderServer::batch_mode(const json& settings) { state_->batches.set_mode(settings); }

json FakeProviderServer::batch_report() const { return state_->batches.report(); }

FakeCloud& FakeProviderServer::cloud() { return state_->cloud; }

json FakeProviderServer::requests_json() const { return state_->requests_json(); }

}  // namespace lumora::fakes

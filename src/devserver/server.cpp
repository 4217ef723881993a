#include "devserver/server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "app/embedded_assets.h"
#include "shell/page_policy.h"
#include "base/allocator.h"
#include "base/data_dir.h"
#include "devserver/page_calls.h"
#include "shell/bridge/bulk_bytes.h"
#include "shell/bridge/wire.h"
#include "shell/facilities/asset_scope.h"

namespace lumora::devserver {

// When no thread can be started for a connection (the system is out of
// threads or memory), the connection is served on the accepting thread
// instead, and every request on it is answered 503 at once: the process must
// not end, and the accepting thread must not wait on a command.
struct ThreadShortage {
  std::atomic<std::thread::id> serving_inline{};
  std::mutex mu;
  std::string reason;  // under mu
};

namespace {

// Asynchronous commands block their connection until they answer, and a run
// sends hundreds at once: one thread per connection, no queue.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  explicit ThreadPerConnection(std::shared_ptr<ThreadShortage> shortage) : shortage_(std::move(shortage)) {}
  void enqueue(std::function<void()> fn) override {
    try {
      std::thread(fn).detach();  // a copy: `fn` must survive a failed start
    } catch (const std::exception& e) {
      {
        std::lock_guard lock(shortage_->mu);
        shortage_->reason = e.what();
      }
      shortage_->serving_inline = std::this_thread::get_id();
      try {
        fn();
      } catch (...) {
      }
      shortage_->serving_inline = std::thread::id{};
    }
  }
  void shutdown() override {}

 private:
  std::shared_ptr<ThreadShortage> shortage_;
};

constexpr const char* kNotBuiltPage = R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Lumora Desktop</title></head>
<body style="font-family: sans-serif; margin: 3em;">
<h1>The front end is not built</h1>
<p>Build it with <code>scripts/setup</code> (or <code>npm ci &amp;&amp; npm run build</code> in <code>ui/</code>),
then rebuild and restart <code>lumora-devserver</code>.</p>
</body></html>
)html";

std::string answer_error(const std::string& message) { return shell::answer_text(fail(message)); }

void no_store(httplib::Response& res) { res.set_header("Cache-Control", "no-store"); }

// Bodies of known length go out as they are: the library would otherwise
// compress every answer on the fly, which on loopback costs far more time
// (seconds for the front end's script) than it saves. The body goes out
// piece after piece, so a large answer is never copied into its envelope.
void send(httplib::Response& res, std::vector<std::string> pieces, const char* type) {
  std::size_t total = 0;
  for (const auto& p : pieces) total += p.size();
  // Freed memory of a large answer goes back to the system once it is sent.
  auto body = std::shared_ptr<std::vector<std::string>>(new std::vector<std::string>(std::move(pieces)),
                                                        [large = total >= kLargeAnswer](std::vector<std::string>* p) {
                                                          delete p;
                                                          if (large) release_free_memory();
                                                        });
  res.set_content_provider(total, type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
    for (const auto& p : *body) {
      if (offset < p.size()) return sink.write(p.data() + offset, std::min(length, p.size() - offset));
      offset -= p.size();
    }
    return false;
  });
}

void send(httplib::Response& res, std::string body, const char* type) {
  std::vector<std::string> pieces;
  pieces.push_back(std::move(body));
  send(res, std::move(pieces), type);
}

// The value's text is moved into the body, not copied.
void send_answer(httplib::Response& res, Result<json> result) {
  send(res, shell::answer_pieces(std::move(result)), "application/json");
}

// A byte-array answer goes out as its bytes, without another copy.
void send_bytes(httplib::Response& res, json::binary_t bytes) {
  auto held = std::make_shared<json::binary_t>(std::move(bytes));
  res.set_content_provider(held->size(), "application/octet-stream",
                           [held](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(reinterpret_cast<const char*>(held->data()) + offset, length);
                           });
}

// A page's call answers in its POST when the command answers before invoke
// returns, and otherwise later over the page's event stream under a ticket.
struct EarlyAnswer {
  std::mutex mu;
  bool returned = false;  // under mu
  std::optional<Result<json>> result;  // under mu
};

void send_static(httplib::Response& res, std::span<const unsigned char> bytes, const char* type) {
  res.set_content_provider(bytes.size(), type, [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
    return sink.write(reinterpret_cast<const char*>(bytes.data()) + offset, length);
  });
}

}  // namespace

DevServer::DevServer(std::shared_ptr<Dispatcher> dispatcher, std::string token)
    : dispatcher_(std::move(dispatcher)),
      token_(std::move(token)),
      http_(std::make_unique<httplib::Server>()),
      platform_(events_, token_, dispatcher_->state()),
      router_(*dispatcher_, platform_),
      shortage_(std::make_shared<ThreadShortage>()) {
  // Commands that open things reach the opener's recording double too.
  dispatcher_->state().opener = &platform_;
  dispatcher_->state().events.attach(
      [this](std::string_view name, const json& payload) { platform_.emit(name, payload); });
  http_->new_task_queue = [shortage = shortage_] { return new ThreadPerConnection(shortage); };
  http_->set_socket_options([this](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Inherited by accepted sockets: small answers go out without Nagle's delay.
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    listen_fd_ = sock;
  });
  http_->set_payload_max_length(512ull << 20);
  routes();
}

DevServer::~DevServer() { dispatcher_->state().events.detach(); }

Result<int> DevServer::bind(int port) {
  if (port == 0) {
    port = http_->bind_to_any_port("127.0.0.1");
    if (port <= 0) return fail("could not bind 127.0.0.1");
  } else if (!http_->bind_to_port("127.0.0.1", port)) {
    return fail("could not bind 127.0.0.1:" + std::to_string(port));
  }
  // The library listens with a backlog of 5; a run's burst of calls would
  // overflow the accept queue.
  if (listen_fd_ >= 0) ::listen(listen_fd_, 1024);
  return port;
}

void DevServer::serve() { http_->listen_after_bind(); }
void DevServer::stop() { http_->stop(); }

void DevServer::routes() {
  http_->set_pre_routing_handler([shortage = shortage_](const httplib::Request&, httplib::Response& res) {
    if (shortage->serving_inline.load() != std::this_thread::get_id()) return httplib::Server::HandlerResponse::Unhandled;
    std::string reason;
    {
      std::lock_guard lock(shortage->mu);
      reason = shortage->reason;
    }
    res.status = 503;
    res.set_header("Connection", "close");
    res.set_content(answer_error("could not start task: " + reason), "application/json");
    return httplib::Server::HandlerResponse::Handled;
  });
  auto authorized = [this](const httplib::Request& req) {
    if (req.get_header_value("Authorization") == "Bearer " + token_) return true;
    return req.has_param("token") && req.get_param_value("token") == token_;
  };
  auto refuse = [](httplib::Response& res) {
    res.status = 401;
    res.set_content(answer_error("missing or wrong token"), "application/json");
  };

  http_->Post("/__bridge/invoke", [=, this](const httplib::Request& req, httplib::Response& res) {
    no_store(res);
    if (!authorized(req)) return refuse(res);
    const std::string client = req.get_header_value(kClientHeader);
    auto call = decode_call(req.body, req.get_header_value("Content-Type") == kFramedCallType, *dispatcher_);
    if (!call) {
      res.status = 400;
      res.set_content(answer_error(call.error()), "application/json");
      return;
    }
    if (client.empty()) {
      // The router answers exactly once, possibly from a worker.
      auto answered = std::make_shared<std::promise<Result<json>>>();
      auto future = answered->get_future();
      router_.invoke(call->cmd, std::move(call->args), [answered](Result<json> r) { answered->set_value(std::move(r)); });
      Result<json> result = future.get();
      send_answer(res, std::move(result));
      return;
    }
    const std::uint64_t ticket = ++tickets_;
    auto early = std::make_shared<EarlyAnswer>();
    router_.invoke(call->cmd, std::move(call->args), [early, client, ticket, this](Result<json> r) {
      std::unique_lock lock(early->mu);
      if (!early->returned) {
        early->result = std::move(r);
        return;
      }
      lock.unlock();
      events_.answer(client, ticket_answer(ticket, std::move(r)));
    });
    std::unique_lock lock(early->mu);
    early->returned = true;
    if (!early->result) {
      lock.unlock();
      send(res, shell::ticket_text(ticket), "application/json");
    } else if (Result<json>& result = *early->result; result && shell::is_byte_array(*result)) {
      send_bytes(res, std::move(result->get_binary()));
    } else {
      send_answer(res, std::move(result));
    }
  });

  http_->Get("/__bridge/events", [=, this](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req)) return refuse(res);
    no_store(res);
    auto seq = std::make_shared<std::uint64_t>(events_.head());
    const std::string client = req.has_param("client") ? req.get_param_value("client") : "";
    res.set_chunked_content_provider("text/event-stream", [this, seq, client](size_t, httplib::DataSink& sink) {
      auto item = events_.next(*seq, client, std::chrono::seconds(15));
      std::string chunk = !item ? ": keep-alive\n\n"
                          : item->is_answer ? "event: answer\ndata: " + item->text + "\n\n"
                                            : "data: " + item->text + "\n\n";
      if (sink.write(chunk.data(), chunk.size())) return true;
      // The page reconnects and takes the answer then.
      if (item && item->is_answer) events_.unread(client, std::move(item->text));
      return false;
    });
  });

  http_->Post("/__bridge/emit", [=, this](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req)) return refuse(res);
    auto body = json_text::parse(req.body);
    if (!body || !body->is_object() || !body->contains("event") || !(*body)["event"].is_string()) {
      res.status = 400;
      res.set_content(answer_error("expected {\"event\": name, \"payload\": value}"), "application/json");
      return;
    }
    json event{{"event", (*body)["event"]}, {"payload", body->value("payload", json(nullptr))}};
    events_.publish(json_text::to_text(event));
    res.set_content(shell::answer_text(json(nullptr)), "application/json");
  });

  http_->Post("/__test/dialog-queue", [=, this](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req)) return refuse(res);
    auto body = json_text::parse(req.body);
    std::vector<std::string> paths;
    if (body && body->is_object() && (*body)["paths"].is_array()) {
      for (const auto& p : (*body)["paths"]) {
        if (p.is_string()) paths.push_back(p.get<std::string>());
      }
    }
    platform_.queue_dialog_paths(std::move(paths));
    res.set_content(shell::answer_text(json(nullptr)), "application/json");
  });

  http_->Get("/__test/opened", [=, this](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req)) return refuse(res);
    send(res, platform_.opened().dump(), "application/json");
  });

  // Files below the downloads folder only, by the desktop's asset scope: the
  // data directory also holds the database and the master key. The page
  // loads these without headers, so the token comes in the address.
  http_->Get(R"(/__asset/(.+))", [=, this](const httplib::Request& req, httplib::Response& res) {
    no_store(res);
    if (!authorized(req)) return refuse(res);
    auto folder = downloads_dir(dispatcher_->state().data_dir);
    auto file = folder ? shell::resolve_asset_path(percent_encode_path("/" + std::string(req.matches[1])), *folder)
                       : Result<std::filesystem::path>(std::move(folder).take_error());
    if (!file) {
      res.status = 404;
      return;
    }
    std::ifstream in(*file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    send(res, std::move(bytes), std::string(mime_type_for(file->string())).c_str());
  });

  // The index page's policy also names the cloud service the page calls.
  std::string index_page;
  if (const EmbeddedAsset* index = find_embedded_asset("index.html")) {
    index_page = shell::index_page_with_origin(
        std::string_view(reinterpret_cast<const char*>(index->bytes.data()), index->bytes.size()),
        shell::cloud_origin(dispatcher_->state().settings.cloudApiBase));
  }
  http_->Get(R"(/(.*))", [index_page](const httplib::Request& req, httplib::Response& res) {
    no_store(res);
    std::string path = req.matches[1];
    const EmbeddedAsset* asset = find_embedded_asset(path);
    if (asset && asset->path == "index.html" && !index_page.empty()) {
      res.set_content(index_page, "text/html; charset=utf-8");
      return;
    }
    if (!asset && embedded_assets().empty() && (path.empty() || path == "index.html")) {
      res.set_content(kNotBuiltPage, "text/html; charset=utf-8");
      return;
    }
    if (!asset) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    send_static(res, asset->bytes, std::string(mime_type_for(asset->path)).c_str());
  });
}

}  // namespace lumora::devserver

#include "devserver/server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "app/embedded_assets.h"
#include "base/allocator.h"
#include "base/data_dir.h"
#include "shell/facilities/asset_scope.h"

namespace lumora::devserver {
namespace {

}  // namespace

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

std::string answer_ok(const json& value) {
  std::string out = "{\"ok\":true,\"value\":";
  json_text::append_text(out, value);
  out += '}';
  return out;
}

std::string answer_error(const std::string& message) {
  return json{{"ok", false}, {"error", message}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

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
  if (!result) return send(res, answer_error(result.error()), "application/json");
  std::vector<std::string> pieces;
  pieces.reserve(3);
  pieces.emplace_back("{\"ok\":true,\"value\":");
  pieces.push_back(json_text::to_text(std::move(*result)));
  pieces.emplace_back("}");
  send(res, std::move(pieces), "application/json");
}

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
      platform_(events_, token_),
      router_(*dispatcher_, platform_),
      shortage_(std::make_shared<ThreadShortage>()) {
  byte_keys_ = {"bytes"};
  http_->new_task_queue = [shortage = shortage_] { return new ThreadPerConnection(shortage); };
  http_->set_payload_max_length(512ull << 20);
  routes();
}

DevServer::~DevServer() = default;

Result<int> DevServer::bind(int port) {
  if (port == 0) {
    int bound = http_->bind_to_any_port("127.0.0.1");
    if (bound <= 0) return fail("could not bind 127.0.0.1");
    return bound;
  }
  if (!http_->bind_to_port("127.0.0.1", port)) return fail("could not bind 127.0.0.1:" + std::to_string(port));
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
    auto envelope = json_text::parse(req.body, byte_keys_, 1);
    if (!envelope || !envelope->is_object() || !envelope->contains("cmd") || !(*envelope)["cmd"].is_string()) {
      res.status = 400;
      res.set_content(answer_error("expected {\"cmd\": name, \"args\": {...}}"), "application/json");
      return;
    }
    std::string cmd = (*envelope)["cmd"].get<std::string>();
    json args = envelope->contains("args") ? std::move((*envelope)["args"]) : json::object();

    // The router answers exactly once, possibly from a worker.
    auto answered = std::make_shared<std::promise<Result<json>>>();
    auto future = answered->get_future();
    router_.invoke(cmd, std::move(args), [answered](Result<json> r) { answered->set_value(std::move(r)); });
    send_answer(res, future.get());
  });

  http_->Get("/__bridge/events", [=, this](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req)) return refuse(res);
    no_store(res);
    auto seq = std::make_shared<std::uint64_t>(events_.head());
    res.set_chunked_content_provider("text/event-stream", [this, seq](size_t, httplib::DataSink& sink) {
      auto event = events_.next(*seq, std::chrono::seconds(15));
      std::string chunk = event ? "data: " + *event + "\n\n" : ": keep-alive\n\n";
      return sink.write(chunk.data(), chunk.size());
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
    res.set_content(answer_ok(nullptr), "application/json");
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
    res.set_content(answer_ok(nullptr), "application/json");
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
    auto file = folder ? shell::resolve_asset_path(shell::percent_encode_path("/" + std::string(req.matches[1])), *folder)
                       : Result<std::filesystem::path>(std::move(folder).take_error());
    if (!file) {
      res.status = 404;
      return;
    }
    std::ifstream in(*file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    send(res, std::move(bytes), std::string(mime_type_for(file->string())).c_str());
  });

  http_->Get(R"(/(.*))", [](const httplib::Request& req, httplib::Response& res) {
    no_store(res);
    std::string path = req.matches[1];
    const EmbeddedAsset* asset = find_embedded_asset(path);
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

#pragma once
// The dispatcher and the embedded front end over loopback HTTP, for front-end
// development and browser tests. Every bridge route wants the token.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/dispatcher.h"
#include "devserver/event_hub.h"
#include "devserver/platform_doubles.h"
#include "shell/bridge/router.h"

namespace httplib {
class Server;
}

namespace lumora::devserver {

struct ThreadShortage;

class DevServer {
 public:
  DevServer(std::shared_ptr<Dispatcher> dispatcher, std::string token);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Binds 127.0.0.1:`port` (0 picks one); returns the bound port.
  Result<int> bind(int port);
  // Serves until stop(); blocks.
  void serve();
  void stop();

 private:
  void routes();

  std::shared_ptr<Dispatcher> dispatcher_;
  std::string token_;
  std::unique_ptr<httplib::Server> http_;
  EventHub events_;
  PlatformDoubles platform_;  // uses events_
  shell::Router router_;  // uses dispatcher_ and platform_
  std::shared_ptr<ThreadShortage> shortage_;
  std::atomic<std::uint64_t> tickets_{0};
  int listen_fd_ = -1;  // owned by http_
};

}  // namespace lumora::devserver

#pragma once
// Invocations running under an id the front end chose, so that another
// command can stop them while they wait on the network.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "http/http_client.h"

namespace lumora {

class RunningTasks {
 public:
  // Keeps `id` registered while it lives; its token goes into the requests
  // of the invocation. Several invocations may share one id.
  class Entry {
   public:
    Entry() = default;
    Entry(RunningTasks* owner, std::string id, std::shared_ptr<http::Cancellation> token)
        : owner_(owner), id_(std::move(id)), token_(std::move(token)) {}
    ~Entry();
    Entry(Entry&& other) noexcept;
    Entry& operator=(Entry&&) = delete;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    const std::shared_ptr<http::Cancellation>& token() const { return token_; }

   private:
    RunningTasks* owner_ = nullptr;
    std::string id_;
    std::shared_ptr<http::Cancellation> token_;
  };

  // Safe to call from any thread.
  Entry start(std::string id);
  // Cancels every invocation running under `id`; an unknown or finished id
  // changes nothing. Safe to call from any thread.
  void cancel(std::string_view id);
  // How many invocations are registered. Safe to call from any thread.
  std::size_t size() const;

 private:
  void finish(const std::string& id, const http::Cancellation* token);

  mutable std::mutex mu_;
  // State below is protected by mu_.
  std::unordered_multimap<std::string, std::shared_ptr<http::Cancellation>> running_;
};

}  // namespace lumora

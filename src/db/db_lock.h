#pragma once
// The one database connection behind the one lock. The lock carries a failure
// mark: when a guard is destroyed while an exception unwinds through it (a
// command faulted while holding the lock), every later lock() fails at once.

#include <atomic>
#include <exception>
#include <mutex>

#include "base/result.h"
#include "db/sqlite.h"

namespace lumora {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

class DbLock {
 public:
  explicit DbLock(db::Connection conn) : conn_(std::move(conn)) {}
  DbLock(const DbLock&) = delete;
  DbLock& operator=(const DbLock&) = delete;

  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(other.owner_), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {
      other.owner_ = nullptr;
    }
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    sqlite3* db() const { return owner_->conn_.get(); }
    db::Connection& connection() const { return owner_->conn_; }

   private:
    friend class DbLock;
    explicit Guard(DbLock& owner)
        : owner_(&owner), lock_(owner.mu_), exceptions_(std::uncaught_exceptions()) {}
    DbLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // Blocks until the lock is free. Safe to call from any thread; never hold
  // two guards at once and never hold one across a network request.
  Result<Guard> lock() {
    if (poisoned_) return fail(kPoisonedLock);
    Guard guard(*this);
    if (poisoned_) return fail(kPoisonedLock);
    return Result<Guard>(std::move(guard));
  }

  bool poisoned() const { return poisoned_; }

 private:
  std::mutex mu_;
  std::atomic<bool> poisoned_{false};
  // State below is protected by mu_.
  db::Connection conn_;
};

}  // namespace lumora

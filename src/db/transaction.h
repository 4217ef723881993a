#pragma once
// One write transaction on a connection the caller holds the lock for. It is
// rolled back unless commit() succeeded, so every early return undoes it.

#include <sqlite3.h>

#include "base/result.h"

namespace lumora::db {

// Runs one or more statements without results on a borrowed handle.
Status exec_batch(sqlite3* db, const char* sql);

class Transaction {
 public:
  static Result<Transaction> begin(sqlite3* db);
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  Status commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  sqlite3* db_;  // null once committed or moved from
};

}  // namespace lumora::db

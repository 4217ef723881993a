/*
 * Wraps a write transaction in an object whose destructor rolls back while it still holds the
 * handle.
 */
#include "db/transaction.h"

#include <string>

namespace lumora::db {

Status exec_batch(sqlite3* db, const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return {};
  std::string message = err ? err : sqlite3_errstr(rc);
  sqlite3_free(err);
  return fail(std::move(message));
}

Result<Transaction> Transaction::begin(sqlite3* db) {
  // IMMEDIATE takes the write lock now, so contention shows here and not at a later write.
  LU_TRY(exec_batch(db, "BEGIN IMMEDIATE"));
  return Transaction(db);
}

Transaction::~Transaction() {
  if (db_) (void)exec_batch(db_, "ROLLBACK");
}

Status Transaction::commit() {
  LU_TRY(exec_batch(db_, "COMMIT"));
  // Reached only after COMMIT succeeded; otherwise the handle stays and the destructor rolls back.
  db_ = nullptr;
  return {};
}

}  // namespace lumora::db

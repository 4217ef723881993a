#pragma once
// Thin RAII wrappers over the SQLite C API. Errors are SQLite's own texts.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "base/result.h"

namespace lumora::db {

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* handle) : handle_(handle) {}
  ~Connection() { close(); }
  Connection(Connection&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Connection& operator=(Connection&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* get() const { return handle_; }
  std::string last_error() const { return handle_ ? sqlite3_errmsg(handle_) : "database is closed"; }

  // Runs one or more statements without results.
  Status exec(const char* sql);

 private:
  void close() {
    if (handle_) sqlite3_close_v2(handle_);
    handle_ = nullptr;
  }
  sqlite3* handle_ = nullptr;
};

class Statement {
 public:
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);
  ~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
  }
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1, as in "?1".
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
  Statement& bind(int index, double value);
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind(int index, std::optional<double> value);  // null when absent
  Statement& bind_null(int index);

  // True while a row is available, false when done; a failed step (or a
  // failed bind before it) gives SQLite's error text.
  Result<bool> step();
  // Steps to completion, for statements without results.
  Status run();
  // Makes the statement ready to run again with new bindings.
  Statement& reset();
  // Steps to the end and returns column `col` of every row as text.
  Result<std::vector<std::string>> column_texts(int col);

  bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::string text(int col) const;
  // Valid until the next step, reset or finalize.
  std::string_view text_view(int col) const;
  std::optional<std::string> optional_text(int col) const;
  std::int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::optional<double> optional_real(int col) const {
    if (is_null(col)) return std::nullopt;
    return sqlite3_column_double(stmt_, col);
  }
  double real(int col) const { return sqlite3_column_double(stmt_, col); }

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int bind_rc_ = SQLITE_OK;
};

}  // namespace lumora::db

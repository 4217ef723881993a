/*
 * Implements the statement life cycle over SQLite's C calls: prepare, bind, step, read columns,
 * and reset for another round. Binds return the statement so they can be chained; the first
 * failing code is kept in `bind_rc_` and surfaces at the next step. run and column_texts are loops
 * over step, so they report errors the same way.
 */
#include "db/sqlite.h"

namespace lumora::db {

Status Connection::exec(const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(handle_, sql, nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return {};
  // The message is copied before SQLite's buffer is freed. Statements ahead of the failing one
  // keep their effect unless a surrounding transaction is rolled back.
  std::string message = err ? err : sqlite3_errstr(rc);
  sqlite3_free(err);
  return fail(std::move(message));
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so `sql` needs no terminating zero. Only the first statement in the text
  // is compiled; batches go through exec.
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    return fail(sqlite3_errmsg(db));
  }
  return Statement(db, stmt);
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may end before the step. A
  // view with a null data pointer binds NULL, not an empty string.
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind(int index, double value) {
  int rc = sqlite3_bind_double(stmt_, index, value);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind(int index, std::optional<double> value) {
  if (!value) return bind_null(index);
  int rc = sqlite3_bind_double(stmt_, index, *value);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind_null(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Result<bool> Statement::step() {
  if (bind_rc_ != SQLITE_OK) return fail(sqlite3_errmsg(db_));
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  int code = sqlite3_extended_errcode(db_);
  // Duplicate keys get their own error kind, so callers can tell them from other failures without
  // parsing the text.
  bool unique = code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY;
  return fail(sqlite3_errmsg(db_), unique ? ErrorKind::Unique : ErrorKind::Other);
}

Status Statement::run() {
  while (true) {
    LU_ASSIGN_OR_RETURN(auto r, step());
    if (!r) return {};
  }
}

Statement& Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  // Without clearing this, one failed bind would make every later step fail too.
  bind_rc_ = SQLITE_OK;
  return *this;
}

Result<std::vector<std::string>> Statement::column_texts(int col) {
  std::vector<std::string> out;
  while (true) {
    LU_ASSIGN_OR_RETURN(auto row, step());
    if (!row) return out;
    // A NULL column is added as an empty string, so the result has one entry per row.
    out.push_back(text(col));
  }
}

std::string Statement::text(int col) const { return std::string(text_view(col)); }

std::string_view Statement::text_view(int col) const {
  // The text is fetched before its length: the fetch may convert the value to UTF-8, and the byte
  // count must describe the converted form.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (!p) return {};
  return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string> Statement::optional_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

}  // namespace lumora::db

#include "db/batch_store.h"

#include "base/ids.h"
#include "db/sqlite.h"
#include "db/transaction.h"

namespace lumora::db {
namespace {

// Items belong to their job; the job outlives its History run, so a deleted
// run's batch still settles (appending makes the run again).
constexpr const char* kCreateBatch = R"sql(
CREATE TABLE IF NOT EXISTS batch_jobs (
  id TEXT PRIMARY KEY,
  run_id TEXT NOT NULL,
  provider_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  model_id TEXT,
  remote_id TEXT,
  state TEXT NOT NULL,
  total INTEGER NOT NULL DEFAULT 0,
  succeeded INTEGER NOT NULL DEFAULT 0,
  failed INTEGER NOT NULL DEFAULT 0,
  result_ref TEXT,
  message TEXT NOT NULL DEFAULT '',
  parameters TEXT NOT NULL DEFAULT '{}',
  submitted_at TEXT,
  expected_at TEXT,
  next_poll_at INTEGER,
  poll_interval_ms INTEGER NOT NULL DEFAULT 0,
  cost_usd REAL,
  settled INTEGER NOT NULL DEFAULT 0,
  stopped INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_batch_jobs_run ON batch_jobs(run_id, created_at);
CREATE INDEX IF NOT EXISTS idx_batch_jobs_open ON batch_jobs(settled, next_poll_at);
CREATE TABLE IF NOT EXISTS batch_items (
  job_id TEXT NOT NULL,
  custom_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  cell TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'pending',
  answer TEXT,
  PRIMARY KEY (job_id, custom_id),
  FOREIGN KEY (job_id) REFERENCES batch_jobs(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_batch_items_position ON batch_items(job_id, position);
CREATE INDEX IF NOT EXISTS idx_batch_items_state ON batch_items(job_id, state, position);
)sql";

constexpr const char* kJobColumns =
    "id, run_id, provider_id, kind, model_id, remote_id, state, total, succeeded, failed, result_ref, message, "
    "parameters, submitted_at, expected_at, next_poll_at, poll_interval_ms, cost_usd, settled, stopped, "
    "created_at, updated_at";

json parsed_or(const std::optional<std::string>& text, json fallback) {
  if (!text) return fallback;
  auto v = json_text::parse(*text);
  return v ? std::move(*v) : fallback;
}

std::uint64_t count(const Statement& s, int col) {
  auto v = s.int64(col);
  return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

BatchJob job_of(const Statement& s) {
  BatchJob j;
  j.id = s.text(0);
  j.run_id = s.text(1);
  j.provider_id = s.text(2);
  j.kind = s.text(3);
  j.model_id = s.optional_text(4);
  j.remote_id = s.optional_text(5);
  j.state = s.text(6);
  j.total = count(s, 7);
  j.succeeded = count(s, 8);
  j.failed = count(s, 9);
  j.result_ref = parsed_or(s.optional_text(10), nullptr);
  j.message = s.text(11);
  j.parameters = parsed_or(s.optional_text(12), json::object());
  j.submitted_at = s.optional_text(13);
  j.expected_at = s.optional_text(14);
  if (!s.is_null(15)) j.next_poll_at = s.int64(15);
  j.poll_interval_ms = s.int64(16);
  j.cost_usd = s.optional_real(17);
  j.settled = s.int64(18) != 0;
  j.stopped = s.int64(19) != 0;
  j.created_at = s.text(20);
  j.updated_at = s.text(21);
  return j;
}

BatchItemRow item_of(const Statement& s) {
  BatchItemRow r;
  r.custom_id = s.text(0);
  r.position = count(s, 1);
  r.cell = parsed_or(s.optional_text(2), json::object());
  if (!r.cell.is_object()) r.cell = json::object();
  r.state = s.text(3);
  r.answer = parsed_or(s.optional_text(4), json::object());
  if (!r.answer.is_object()) r.answer = json::object();
  return r;
}

std::optional<std::string> text_or_null(const json& v) {
  if (v.is_null()) return std::nullopt;
  return json_text::to_text(v);
}

Statement& bind_opt_int(Statement& s, int index, std::optional<std::int64_t> v) {
  return v ? s.bind(index, *v) : s.bind_null(index);
}

Result<std::vector<BatchItemRow>> items_of(Statement& stmt) {
  std::vector<BatchItemRow> out;
  while (true) {
    LU_ASSIGN_OR_RETURN(auto row, stmt.step());
    if (!row) break;
    out.push_back(item_of(stmt));
  }
  return out;
}

}  // namespace

Status create_batch_tables(sqlite3* db) { return exec_batch(db, kCreateBatch); }

Status insert_batch_job(sqlite3* db, const BatchJob& j, const std::vector<BatchItemRow>& items) {
  LU_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
  LU_ASSIGN_OR_RETURN(auto ins, Statement::prepare(db, std::string("INSERT INTO batch_jobs (") + kJobColumns +
                      ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
                      "?19, ?20, ?21, ?22)"));
  const std::string params = json_text::to_text(j.parameters);
  ins.bind(1, std::string_view(j.id)).bind(2, std::string_view(j.run_id)).bind(3, std::string_view(j.provider_id))
      .bind(4, std::string_view(j.kind)).bind(5, j.model_id).bind(6, j.remote_id).bind(7, std::string_view(j.state))
      .bind(8, static_cast<std::int64_t>(j.total)).bind(9, static_cast<std::int64_t>(j.succeeded))
      .bind(10, static_cast<std::int64_t>(j.failed)).bind(11, text_or_null(j.result_ref))
      .bind(12, std::string_view(j.message)).bind(13, std::string_view(params)).bind(14, j.submitted_at)
      .bind(15, j.expected_at);
  bind_opt_int(ins, 16, j.next_poll_at);
  ins.bind(17, j.poll_interval_ms).bind(18, j.cost_usd).bind(19, j.settled).bind(20, j.stopped)
      .bind(21, std::string_view(j.created_at)).bind(22, std::string_view(j.updated_at));
  LU_TRY(ins.run());
  LU_ASSIGN_OR_RETURN(auto item, Statement::prepare(db,
                      "INSERT INTO batch_items (job_id, custom_id, position, cell, state, answer) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
  for (const auto& it : items) {
    const std::string cell = json_text::to_text(it.cell);
    item.reset().bind(1, std::string_view(j.id)).bind(2, std::string_view(it.custom_id))
        .bind(3, static_cast<std::int64_t>(it.position)).bind(4, std::string_view(cell))
        .bind(5, std::string_view(it.state)).bind(6, text_or_null(it.answer));
    LU_TRY(item.run());
  }
  return tx.commit();
}

Result<std::optional<BatchJob>> read_batch_job(sqlite3* db, const std::string& id) {
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(db, std::string("SELECT ") + kJobColumns +
                                                            " FROM batch_jobs WHERE id = ?1"));
  stmt.bind(1, std::string_view(id));
  LU_ASSIGN_OR_RETURN(auto row, stmt.step());
  if (!row) return std::optional<BatchJob>();
  return std::optional<BatchJob>(job_of(stmt));
}

Result<std::vector<BatchJob>> list_batch_jobs(sqlite3* db, const std::optional<std::string>& run_id) {
  std::string sql = std::string("SELECT ") + kJobColumns + " FROM batch_jobs";
  if (run_id) sql += " WHERE run_id = ?1";
  sql += " ORDER BY created_at DESC, rowid DESC";
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(db, sql));
  if (run_id) stmt.bind(1, std::string_view(*run_id));
  std::vector<BatchJob> out;
  while (true) {
    LU_ASSIGN_OR_RETURN(auto row, stmt.step());
    if (!row) break;
    out.push_back(job_of(stmt));
  }
  return out;
}

Result<std::vector<std::string>> open_batch_jobs(sqlite3* db, const std::optional<std::string>& run_id,
                                                 std::optional<std::int64_t> due_by) {
  std::string sql = "SELECT id FROM batch_jobs WHERE settled = 0";
  if (run_id) sql += " AND run_id = ?1";
  if (due_by) sql += " AND remote_id IS NOT NULL AND next_poll_at <= ?2";
  sql += " ORDER BY next_poll_at, created_at, rowid";
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(db, sql));
  if (run_id) stmt.bind(1, std::string_view(*run_id));
  if (due_by) stmt.bind(2, *due_by);
  return stmt.column_texts(0);
}

Result<std::optional<std::int64_t>> next_batch_poll(sqlite3* db) {
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(db,
                      "SELECT MIN(next_poll_at) FROM batch_jobs WHERE settled = 0 AND remote_id IS NOT NULL"));
  LU_TRY(stmt.step());
  if (stmt.is_null(0)) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(stmt.int64(0));
}

Result<bool> update_batch_job(sqlite3* db, const BatchJob& j) {
  LU_ASSIGN_OR_RETURN(auto upd, Statement::prepare(db,
                      "UPDATE batch_jobs SET remote_id = ?2, state = ?3, total = ?4, succeeded = ?5, failed = ?6, "
                      "result_ref = ?7, message = ?8, submitted_at = ?9, expected_at = ?10, next_poll_at = ?11, "
                      "poll_interval_ms = ?12, settled = ?13, stopped = ?14, updated_at = ?15 "
                      "WHERE id = ?1 AND settled = 0"));
  upd.bind(1, std::string_view(j.id)).bind(2, j.remote_id).bind(3, std::string_view(j.state))
      .bind(4, static_cast<std::int64_t>(j.total)).bind(5, static_cast<std::int64_t>(j.succeeded))
      .bind(6, static_cast<std::int64_t>(j.failed)).bind(7, text_or_null(j.result_ref))
      .bind(8, std::string_view(j.message)).bind(9, j.submitted_at).bind(10, j.expected_at);
  bind_opt_int(upd, 11, j.next_poll_at);
  const std::string now = now_iso();
  upd.bind(12, j.poll_interval_ms).bind(13, j.settled).bind(14, j.stopped).bind(15, std::string_view(now));
  LU_TRY(upd.run());
  return sqlite3_changes(db) > 0;
}

Result<std::vector<BatchItemRow>> batch_items_with_ids(sqlite3* db, const std::string& job_id,
                                                       const std::vector<std::string>& custom_ids,
                                                       const std::string& state) {
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(db,
                      "SELECT custom_id, position, cell, state, answer FROM batch_items "
                      "WHERE job_id = ?1 AND custom_id = ?2 AND state = ?3"));
  std::vector<BatchItemRow> out;
  for (const auto& id : custom_ids) {
    stmt.reset().bind(1, std::string_view(job_id)).bind(2, std::string_view(id)).bind(3, std::string_view(state));
    LU_ASSIGN_OR_RETURN(auto row, stmt.step());
    if (row) out.push_back(item_of(stmt));
  }
  return out;
}

Result<std::vector<BatchItemRow>> batch_items_in_state(sqlite3* db, const std::string& job_id,
                                                       const std::string& state,
                                                       std::optional<std::uint64_t> after_position,
                                                       std::size_t limit) {
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(db,
                      "SELECT custom_id, position, cell, state, answer FROM batch_items "
                      "WHERE job_id = ?1 AND state = ?2 AND position > ?3 ORDER BY position LIMIT ?4"));
  stmt.bind(1, std::string_view(job_id)).bind(2, std::string_view(state))
      .bind(3, after_position ? static_cast<std::int64_t>(*after_position) : std::int64_t{-1})
      .bind(4, static_cast<std::int64_t>(limit));
  return items_of(stmt);
}

Result<std::size_t> change_batch_items(sqlite3* db, const std::string& job_id, const std::string& from,
                                       const std::vector<BatchItemChange>& changes) {
  LU_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
  LU_ASSIGN_OR_RETURN(auto upd, Statement::prepare(db,
                      "UPDATE batch_items SET state = ?4, answer = ?5 "
                      "WHERE job_id = ?1 AND custom_id = ?2 AND state = ?3"));
  std::size_t moved = 0;
  std::optional<double> cost;
  for (const auto& c : changes) {
    upd.reset().bind(1, std::string_view(job_id)).bind(2, std::string_view(c.custom_id))
        .bind(3, std::string_view(from)).bind(4, std::string_view(c.to)).bind(5, text_or_null(c.answer));
    LU_TRY(upd.run());
    if (sqlite3_changes(db) == 0) continue;
    ++moved;
    if (c.cost_usd) cost = cost.value_or(0) + *c.cost_usd;
  }
  if (cost) {
    LU_ASSIGN_OR_RETURN(auto add, Statement::prepare(db,
                        "UPDATE batch_jobs SET cost_usd = COALESCE(cost_usd, 0) + ?2 WHERE id = ?1"));
    LU_TRY(add.bind(1, std::string_view(job_id)).bind(2, *cost).run());
  }
  LU_TRY(tx.commit());
  return moved;
}

Result<bool> batch_run_stopped(sqlite3* db, const std::string& run_id) {
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(db,
                      "SELECT 1 FROM batch_jobs WHERE run_id = ?1 AND stopped = 1 LIMIT 1"));
  stmt.bind(1, std::string_view(run_id));
  return stmt.step();
}

Result<std::optional<ModelPrices>> saved_model_prices(sqlite3* db, const std::string& provider_id,
                                                      const std::string& model_id) {
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(db,
                      "SELECT input_price_per_mtok, output_price_per_mtok FROM saved_models "
                      "WHERE provider_id = ?1 AND model_id = ?2"));
  stmt.bind(1, std::string_view(provider_id)).bind(2, std::string_view(model_id));
  LU_ASSIGN_OR_RETURN(auto row, stmt.step());
  if (!row || stmt.is_null(0) || stmt.is_null(1)) return std::optional<ModelPrices>();
  return std::optional<ModelPrices>(ModelPrices{stmt.real(0), stmt.real(1)});
}

}  // namespace lumora::db

/*
 * Records runs with their results, trims the history to a given length and gives runs back as
 * JSON, in summary or in full. record_run works in one transaction: a new run's row goes in with
 * zero counts, the results follow, and update_run_row then computes the counts from what is
 * stored. Runs are ordered by recorded_at and then id, both for trimming and for paging. Deletions
 * name only history_runs and rely on the cascade for the results. create_history_tables must have
 * run first, since the queries use columns that it adds.
 */
#include "db/history_store.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "db/history_prompt.h"
#include "db/sqlite.h"
#include "db/transaction.h"

namespace lumora::db {
namespace {

// Results refer to their run; deleting a run deletes its results.
constexpr const char* kCreateHistory = R"sql(
CREATE TABLE IF NOT EXISTS history_runs (
  id TEXT PRIMARY KEY,
  started_at TEXT NOT NULL,
  ended_at TEXT NOT NULL,
  recorded_at TEXT NOT NULL,
  studio_state TEXT NOT NULL,
  scenario_id TEXT,
  prompt TEXT NOT NULL,
  model_count INTEGER NOT NULL,
  completed_count INTEGER NOT NULL,
  failed_count INTEGER NOT NULL,
  stopped INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_history_runs_recorded ON history_runs(recorded_at, id);
CREATE TABLE IF NOT EXISTS history_results (
  run_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  variant_id TEXT,
  model_key TEXT NOT NULL,
  provider_id TEXT NOT NULL,
  model_id TEXT NOT NULL,
  status TEXT NOT NULL,
  output_text TEXT,
  error TEXT,
  latency_ms INTEGER,
  input_tokens INTEGER,
  output_tokens INTEGER,
  eval TEXT,
  assets TEXT NOT NULL,
  cost_usd REAL,
  PRIMARY KEY (run_id, position),
  FOREIGN KEY (run_id) REFERENCES history_runs(id) ON DELETE CASCADE
);
)sql";

json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// Reads back what bind_count stored. SQLite integers are signed, so a count of 2^63 or more is
// kept as a negative number, and the cast here restores it.
json opt_count(const Statement& s, int col) {
  return s.is_null(col) ? json(nullptr) : json(static_cast<std::uint64_t>(s.int64(col)));
}

Statement& bind_count(Statement& s, int index, std::optional<std::uint64_t> v) {
  return v ? s.bind(index, static_cast<std::int64_t>(*v)) : s.bind_null(index);
}

// Reads columns by their place in kSummaryColumns, so the two must change together. SUM skips
// nulls and is null when no cost is known: completed answers costing 0.02, 0.03 and null give a
// cost_usd of 0.05 and an unpriced_count of 1.
json summary_of(const Statement& s) {
  return json{{"run_id", s.text(0)},
              {"started_at", s.text(1)},
              {"ended_at", s.text(2)},
              {"scenario_id", opt(s.optional_text(3))},
              {"prompt_line", prompt_line(s.text(4))},
              {"model_count", s.int64(5)},
              {"completed_count", s.int64(6)},
              {"failed_count", s.int64(7)},
              {"stopped", s.int64(8) != 0},
              {"cost_usd", s.is_null(9) ? json(nullptr) : json(s.real(9))},
              {"unpriced_count", s.int64(10)}};
}

// The known cost of a run's answers and how many answers have none.
constexpr const char* kSummaryColumns =
    "id, started_at, ended_at, scenario_id, prompt, model_count, completed_count, failed_count, stopped, "
    "(SELECT SUM(cost_usd) FROM history_results WHERE run_id = history_runs.id), "
    "(SELECT COUNT(*) FROM history_results WHERE run_id = history_runs.id AND status = 'completed' "
    "AND cost_usd IS NULL)";
// kSummaryColumns fills columns 0 to 10, and get_run appends studio_state after them.
constexpr int kStateColumn = 11;

// Adds a column that tables made by an older release lack.
Status add_missing_column(sqlite3* db, const char* table, const char* column, const char* ddl) {
  // SQLite has no IF NOT EXISTS for ADD COLUMN, and adding a column twice is an error, hence the
  // look-up. The table name and ddl become part of the SQL text, so they must be constants, as in
  // the calls below.
  LU_ASSIGN_OR_RETURN(auto probe, Statement::prepare(db, std::string("SELECT 1 FROM pragma_table_info('") + table +
                                                             "') WHERE name = ?1"));
  probe.bind(1, std::string_view(column));
  LU_ASSIGN_OR_RETURN(auto has, probe.step());
  if (has) return {};
  return exec_batch(db, (std::string("ALTER TABLE ") + table + " ADD COLUMN " + ddl).c_str());
}

Result<std::vector<std::string>> run_ids(sqlite3* db, const char* sql, std::optional<std::int64_t> arg) {
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(db, sql));
  if (arg) stmt.bind(1, *arg);
  return stmt.column_texts(0);
}

// Removing the runs takes their results along by ON DELETE CASCADE, which SQLite obeys only on a
// connection with foreign_keys switched on. An id without a row deletes nothing and is no error.
Status delete_ids(sqlite3* db, const std::vector<std::string>& ids) {
  LU_ASSIGN_OR_RETURN(auto del, Statement::prepare(db, "DELETE FROM history_runs WHERE id = ?1"));
  for (const auto& id : ids) LU_TRY(del.reset().bind(1, std::string_view(id)).run());
  return {};
}

}  // namespace

// CREATE TABLE IF NOT EXISTS leaves an existing table unchanged, so later columns are added one by
// one. The last four are absent from kCreateHistory, so new tables get them here as well. Running
// this again changes nothing.
Status create_history_tables(sqlite3* db) {
  LU_TRY(exec_batch(db, kCreateHistory));
  // Tables made before runs could be stopped gain the mark; their runs all ended.
  LU_TRY(add_missing_column(db, "history_runs", "stopped", "stopped INTEGER NOT NULL DEFAULT 0"));
  // Results recorded before costs were kept have none.
  LU_TRY(add_missing_column(db, "history_results", "cost_usd", "cost_usd REAL"));
  // Nor did they have test-case rows or repeated samples.
  LU_TRY(add_missing_column(db, "history_results", "row_id", "row_id TEXT"));
  LU_TRY(add_missing_column(db, "history_results", "row_index", "row_index INTEGER"));
  LU_TRY(add_missing_column(db, "history_results", "row_values", "row_values TEXT"));
  return add_missing_column(db, "history_results", "sample", "sample INTEGER");
}

namespace {

Result<bool> run_exists(sqlite3* db, const std::string& id) {
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(db, "SELECT 1 FROM history_runs WHERE id = ?1"));
  stmt.bind(1, std::string_view(id));
  return stmt.step();
}

// The three counts start at 0 and are right only after update_run_row. The whole prompt is stored,
// so a search also finds words beyond the line that the list shows.
Status insert_run_row(sqlite3* db, const HistoryRun& run, const std::string& recorded_at) {
  const std::string state_text = json_text::to_text(run.studio_state);
  LU_ASSIGN_OR_RETURN(auto ins, Statement::prepare(db,
                      "INSERT INTO history_runs (id, started_at, ended_at, recorded_at, studio_state, scenario_id, "
                      "prompt, model_count, completed_count, failed_count, stopped) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, 0, 0, ?8)"));
  const std::string prompt = prompt_of(run.studio_state);
  ins.bind(1, std::string_view(run.id)).bind(2, std::string_view(run.started_at))
      .bind(3, std::string_view(run.ended_at)).bind(4, std::string_view(recorded_at))
      .bind(5, std::string_view(state_text)).bind(6, run.scenario_id).bind(7, std::string_view(prompt))
      .bind(8, static_cast<std::int64_t>(run.stopped));
  return ins.run();
}

// Positions not given continue after the run's last result. A result at a
// position already taken replaces it only when `replace_at` (appending);
// otherwise the primary key refuses it.
Status insert_results(sqlite3* db, const HistoryRun& run, bool replace_at) {
  // A run without results gives 0, one with positions 0 to 4 gives 5. An aggregate without GROUP
  // BY always yields one row, so step() is checked for errors only.
  LU_ASSIGN_OR_RETURN(auto last, Statement::prepare(db,
                      "SELECT COALESCE(MAX(position) + 1, 0) FROM history_results WHERE run_id = ?1"));
  last.bind(1, std::string_view(run.id));
  LU_TRY(last.step());
  std::int64_t next = last.int64(0);
  LU_ASSIGN_OR_RETURN(auto one, Statement::prepare(db, std::string(replace_at ? "INSERT OR REPLACE" : "INSERT") +
                      " INTO history_results (run_id, position, variant_id, model_key, provider_id, model_id, "
                      "status, output_text, error, latency_ms, input_tokens, output_tokens, eval, assets, cost_usd, "
                      "row_id, row_index, row_values, sample) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)"));
  for (const auto& r : run.results) {
    one.reset();
    std::optional<std::string> eval_text;
    if (!r.eval.is_null()) eval_text = json_text::to_text(r.eval);
    std::optional<std::string> values_text;
    if (r.row_values.is_object()) values_text = json_text::to_text(r.row_values);
    // The column is NOT NULL, so anything but an array is stored as [].
    const std::string assets_text = json_text::to_text(r.assets.is_array() ? r.assets : json::array());
    // With next at 3, results without a position, at 7, and again without one go to 3, 7 and 8.
    // max() keeps a given position below next from pulling the counter back onto taken places.
    std::int64_t position = r.position ? static_cast<std::int64_t>(*r.position) : next;
    next = std::max(next, position + 1);
    one.bind(1, std::string_view(run.id)).bind(2, position).bind(3, r.variant_id)
        .bind(4, std::string_view(r.model_key)).bind(5, std::string_view(r.provider_id))
        .bind(6, std::string_view(r.model_id)).bind(7, std::string_view(r.status)).bind(8, r.output_text)
        .bind(9, r.error);
    bind_count(one, 10, r.latency_ms);
    bind_count(one, 11, r.input_tokens);
    bind_count(one, 12, r.output_tokens);
    one.bind(13, eval_text).bind(14, std::string_view(assets_text));
    // An unknown cost stays null, which is what unpriced_count looks for; 0 would pass for an
    // answer known to be free.
    if (r.cost_usd) {
      one.bind(15, *r.cost_usd);
    } else {
      one.bind_null(15);
    }
    one.bind(16, r.row_id);
    bind_count(one, 17, r.row_index);
    one.bind(18, values_text);
    bind_count(one, 19, r.sample);
    LU_TRY(one.run());
  }
  return {};
}

// The run's counts from the results it holds; an appended run's end and stop
// mark move with its latest part.
Status update_run_row(sqlite3* db, const HistoryRun& run, bool appended) {
  // model_count counts each model once: two variants on three models make six results but a count
  // of 3. Results with a status other than completed or failed enter neither of the other counts.
  LU_ASSIGN_OR_RETURN(auto upd, Statement::prepare(db,
                      "UPDATE history_runs SET "
                      "model_count = (SELECT COUNT(DISTINCT model_key) FROM history_results WHERE run_id = ?1), "
                      "completed_count = (SELECT COUNT(*) FROM history_results WHERE run_id = ?1 "
                      "AND status = 'completed'), "
                      "failed_count = (SELECT COUNT(*) FROM history_results WHERE run_id = ?1 AND status = 'failed'), "
                      "ended_at = CASE WHEN ?2 THEN ?3 ELSE ended_at END, "
                      "stopped = CASE WHEN ?2 THEN ?4 ELSE stopped END "
                      "WHERE id = ?1"));
  // ?2 is true only when the row was there before this part was recorded; a new row already has
  // its end and stop mark from insert_run_row.
  upd.bind(1, std::string_view(run.id)).bind(2, static_cast<std::int64_t>(appended))
      .bind(3, std::string_view(run.ended_at)).bind(4, static_cast<std::int64_t>(run.stopped));
  return upd.run();
}

}  // namespace

Result<std::vector<std::string>> record_run(sqlite3* db, const HistoryRun& run, std::uint64_t keep,
                                            const std::string& recorded_at) {
  LU_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
  // Dropping the old row first takes its results with it, so the new ones count from position 0
  // and meet no key left by the old run.
  if (run.replace) LU_TRY(delete_ids(db, {run.id}));
  if (keep > 0) {
    bool existing = false;
    // Appending to a run that has no row makes one, so the first part needs no special call.
    // Without append or replace, a known id fails on the primary key.
    if (run.append) {
      LU_ASSIGN_OR_RETURN(existing, run_exists(db, run.id));
    }
    if (!existing) LU_TRY(insert_run_row(db, run, recorded_at));
    LU_TRY(insert_results(db, run, run.append));
    LU_TRY(update_run_row(db, run, existing));
  }
  // The run just recorded counts as the newest, though a run recorded in
  // parts keeps the time of its first part: it is never the one trimmed.
  std::vector<std::string> gone;
  if (keep == 0) {
    LU_ASSIGN_OR_RETURN(gone, run_ids(db, "SELECT id FROM history_runs", std::nullopt));
  } else {
    // The new run is left out by ?2 and takes one of the keep places, so keep - 1 others stay.
    // With keep 3 and older runs A, B, C, D from newest to oldest, the offset 2 spares A and B and
    // returns C and D. LIMIT -1 means no limit; SQLite accepts OFFSET only after a LIMIT.
    LU_ASSIGN_OR_RETURN(auto older, Statement::prepare(db,
                        "SELECT id FROM history_runs WHERE id != ?2 ORDER BY recorded_at DESC, id DESC "
                        "LIMIT -1 OFFSET ?1"));
    // Capped because a larger value would turn negative in the cast, and SQLite reads a negative
    // offset as 0, which would trim every other run.
    older.bind(1, static_cast<std::int64_t>(std::min<std::uint64_t>(keep - 1, INT64_MAX)))
        .bind(2, std::string_view(run.id));
    LU_ASSIGN_OR_RETURN(gone, older.column_texts(0));
  }
  LU_TRY(delete_ids(db, gone));
  LU_TRY(tx.commit());
  return gone;
}

// Pages by place in the order, not by offset, so runs recorded between two calls do not shift the
// next page. With runs (10:00, b), (10:00, a) and (09:00, c), before = b gives a and c; the id
// decides between equal times.
Result<json> list_runs(sqlite3* db, std::uint64_t limit, const std::optional<std::string>& before,
                       const std::optional<std::string>& search) {
  std::string sql = std::string("SELECT ") + kSummaryColumns + " FROM history_runs WHERE 1";
  std::optional<std::string> cursor_at;
  if (before) {
    LU_ASSIGN_OR_RETURN(auto at, Statement::prepare(db, "SELECT recorded_at FROM history_runs WHERE id = ?1"));
    at.bind(1, std::string_view(*before));
    LU_ASSIGN_OR_RETURN(auto row, at.step());
    // A cursor run deleted meanwhile is an error, not an empty page.
    if (!row) return fail(kRunNotFound);
    cursor_at = at.text(0);
    sql += " AND (recorded_at < ?1 OR (recorded_at = ?1 AND id < ?2))";
  }
  // instr takes % and _ literally, unlike LIKE. SQLite's built-in lower() folds ASCII letters
  // only, so É and é differ.
  if (search && !search->empty()) sql += " AND instr(lower(prompt), lower(?3)) > 0";
  sql += " ORDER BY recorded_at DESC, id DESC LIMIT ?4";
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(db, sql));
  // The numbers ?1 to ?4 stay fixed whichever clauses are present. These conditions must match the
  // ones that added the clauses: an unbound parameter is null, and its clause would match no row.
  if (cursor_at) stmt.bind(1, std::string_view(*cursor_at)).bind(2, std::string_view(*before));
  if (search && !search->empty()) stmt.bind(3, std::string_view(*search));
  // SQLite takes a negative LIMIT as no limit, so the value is capped before the cast.
  stmt.bind(4, static_cast<std::int64_t>(std::min<std::uint64_t>(limit, INT64_MAX)));
  json out = json::array();
  while (true) {
    LU_ASSIGN_OR_RETURN(auto row, stmt.step());
    if (!row) break;
    out.push_back(summary_of(stmt));
  }
  return out;
}

Result<json> get_run(sqlite3* db, const std::string& id) {
  LU_ASSIGN_OR_RETURN(auto head, Statement::prepare(db, std::string("SELECT ") + kSummaryColumns +
                                                            ", studio_state FROM history_runs WHERE id = ?1"));
  head.bind(1, std::string_view(id));
  LU_ASSIGN_OR_RETURN(auto found, head.step());
  if (!found) return fail(kRunNotFound);
  json out = summary_of(head);
  // State that does not parse becomes an empty object, so the run and its results can still be
  // opened.
  auto state = json_text::parse(head.text(kStateColumn));
  out["studio_state"] = state ? std::move(*state) : json::object();

  LU_ASSIGN_OR_RETURN(auto rows, Statement::prepare(db,
                      "SELECT variant_id, model_key, provider_id, model_id, status, output_text, error, latency_ms, "
                      "input_tokens, output_tokens, eval, assets, cost_usd, row_id, row_index, row_values, sample "
                      "FROM history_results WHERE run_id = ?1 ORDER BY position"));
  rows.bind(1, std::string_view(id));
  json results = json::array();
  while (true) {
    LU_ASSIGN_OR_RETURN(auto row, rows.step());
    if (!row) break;
    json usage = nullptr;
    // Usage is given only when both counts are known; one alone yields null.
    if (!rows.is_null(8) && !rows.is_null(9)) {
      usage = json{{"inputTokens", static_cast<std::uint64_t>(rows.int64(8))},
                   {"outputTokens", static_cast<std::uint64_t>(rows.int64(9))}};
    }
    json eval = nullptr;
    if (auto text = rows.optional_text(10)) {
      auto parsed = json_text::parse(*text);
      if (parsed) eval = std::move(*parsed);
    }
    auto assets = json_text::parse(rows.text(11));
    json row_values = nullptr;
    if (auto text = rows.optional_text(15)) {
      auto parsed = json_text::parse(*text);
      if (parsed && parsed->is_object()) row_values = std::move(*parsed);
    }
    results.push_back(json{{"variant_id", opt(rows.optional_text(0))},
                           {"model_key", rows.text(1)},
                           {"provider_id", rows.text(2)},
                           {"model_id", rows.text(3)},
                           {"status", rows.text(4)},
                           {"output_text", opt(rows.optional_text(5))},
                           {"error", opt(rows.optional_text(6))},
                           {"latency_ms", opt_count(rows, 7)},
                           {"usage", std::move(usage)},
                           {"cost_usd", rows.is_null(12) ? json(nullptr) : json(rows.real(12))},
                           {"eval", std::move(eval)},
                           {"assets", assets && assets->is_array() ? std::move(*assets) : json::array()},
                           {"row_id", opt(rows.optional_text(13))},
                           {"row_index", opt_count(rows, 14)},
                           {"row_values", std::move(row_values)},
                           {"sample", opt_count(rows, 16)}});
  }
  out["results"] = std::move(results);
  return out;
}

// A single statement is atomic by itself, so no transaction is opened. The id is returned whether
// or not a row matched.
Result<std::vector<std::string>> delete_run(sqlite3* db, const std::string& id) {
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(db, "DELETE FROM history_runs WHERE id = ?1"));
  LU_TRY(stmt.bind(1, std::string_view(id)).run());
  return std::vector<std::string>{id};
}

Result<std::vector<std::string>> clear_runs(sqlite3* db) {
  LU_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
  // The ids are read in the same transaction as the deletion, so the list names exactly the runs
  // removed.
  LU_ASSIGN_OR_RETURN(auto ids, run_ids(db, "SELECT id FROM history_runs", std::nullopt));
  LU_ASSIGN_OR_RETURN(auto stmt, Statement::prepare(db, "DELETE FROM history_runs"));
  LU_TRY(stmt.run());
  LU_TRY(tx.commit());
  return ids;
}

}  // namespace lumora::db

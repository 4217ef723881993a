/*
 * Stores runs in the database and keeps their media in one folder per run below downloads/history.
 * A record call is decoded in two stages: the run's own members through Fields, then each result
 * through an EntryReader. All readers share one problem string, so the first error silences the
 * later reads and becomes the refusal. The handlers do their database work inside locked, which
 * holds the guard for a single callback, and touch media folders only after it has returned
 * successfully. A failed database call therefore leaves the media in place.
 */
#include "commands/history_commands.h"

#include <algorithm>
#include <cmath>

#include "base/download_paths.h"
#include "base/ids.h"
#include "db/history_media.h"
#include "db/history_store.h"

namespace lumora::commands {
namespace {

// Applies only when the caller gives no keep; an explicit 0 is passed on as 0.
constexpr std::uint64_t kDefaultKeep = 200;
constexpr std::uint64_t kDefaultPage = 50;
constexpr std::uint64_t kMaxPage = 1000;

struct RecordInput {
  db::HistoryRun run;
  json results;  // checked after the record's own members
};

// The decoded form of a record call: run.results has been filled from the raw results of
// RecordInput by then.
struct RecordArgs {
  db::HistoryRun run;
  std::uint64_t keep = kDefaultKeep;
};

// The limit is already capped when the handler sees it; before and search stay empty when not
// given.
struct ListArgs {
  std::uint64_t limit = kDefaultPage;
  std::optional<std::string> before;
  std::optional<std::string> search;
};

// Reads one result entry; the first problem goes to `problem`.
class EntryReader {
 public:
  // The entry and the problem string are held by reference and must outlive the reader. The prefix
  // carries its own dot, as in "results[2].", so a key can be appended directly.
  EntryReader(const json& entry, std::string where, std::string& problem)
      : entry_(entry), where_(std::move(where)), problem_(problem) {}

  // Returns null for an absent member and also after any earlier problem, so callers can read on
  // without checking and the first message survives. A JSON null counts as absent.
  const json* get(const char* key, bool required) {
    if (!problem_.empty()) return nullptr;
    auto it = entry_.find(key);
    if (it == entry_.end() || it->is_null()) {
      if (required) problem_ = "missing field '" + where_ + key + "'";
      return nullptr;
    }
    return &*it;
  }
  // A wrong type is a problem even for an optional member; absence is one only when the member is
  // required.
  std::optional<std::string> text(const char* key, bool required) {
    const json* v = get(key, required);
    if (!v) return std::nullopt;
    if (!v->is_string()) {
      wrong(key, "a string", *v);
      return std::nullopt;
    }
    return v->get<std::string>();
  }
  // Takes its own object and prefix so that it can read the nested usage as well as the entry. If
  // that object is of another type, the result is empty and no problem is set. Fractions are cut
  // off: 412.7 becomes 412.
  std::optional<std::uint64_t> count(const json& from, const char* key, const std::string& where) {
    if (!problem_.empty() || !from.is_object()) return std::nullopt;
    auto it = from.find(key);
    if (it == from.end() || it->is_null()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    // Converting a double outside the target's range is undefined, so both bounds are tested
    // before the cast.
    if (it->is_number_float() && it->get<double>() >= 0 && it->get<double>() < 9007199254740992.0) {
      return static_cast<std::uint64_t>(it->get<double>());  // latencies may arrive as 412.0
    }
    problem_ = "field '" + where + key + "': expected a non-negative number, got " + it->type_name();
    return std::nullopt;
  }
  // A place or index: a whole number, small enough for SQLite's signed integers.
  std::optional<std::uint64_t> place(const char* key) {
    const json* v = get(key, false);
    if (!v) return std::nullopt;
    // This is 2 to the power of 53. Below it a double holds each whole number exactly, so the cast
    // further down loses nothing.
    constexpr double kMax = 9007199254740992.0;
    if (v->is_number_unsigned() && v->get<std::uint64_t>() < static_cast<std::uint64_t>(kMax)) {
      return v->get<std::uint64_t>();
    }
    // Unlike count, this refuses fractions: 3.0 gives 3, while 3.5 is a problem.
    if (v->is_number_float() && v->get<double>() >= 0 && v->get<double>() < kMax &&
        std::floor(v->get<double>()) == v->get<double>()) {
      return static_cast<std::uint64_t>(v->get<double>());
    }
    wrong(key, "a whole number of 0 or more", *v);
    return std::nullopt;
  }
  // Overwrites the problem without looking at it. Callers get here only after get returned a
  // value, which means that there was none before.
  void wrong(const char* key, const char* expected, const json& got) {
    problem_ = "field '" + where_ + key + "': expected " + expected + ", got " + got.type_name();
  }

 private:
  const json& entry_;
  std::string where_;
  std::string& problem_;
};

// Only these members of a saved asset are kept: a source address may carry a
// token in its query, and the history stores no token.
json clean_asset(const json& a, const std::string& folder, const std::string& where, std::string& problem) {
  if (!a.is_object()) {
    problem = "field '" + where + "': expected an object, got " + a.type_name();
    return nullptr;
  }
  json out = json::object();
  for (const char* key : {"type", "relativePath", "fileName"}) {
    auto it = a.find(key);
    if (it == a.end() || !it->is_string()) {
      problem = "field '" + where + "." + key + "': expected a string";
      return nullptr;
    }
    out[key] = *it;
  }
  const auto& rel = out["relativePath"].get_ref<const std::string&>();
  // The folder ends in a slash, so for run r1 the path history/r1/a.png passes and
  // history/r10/a.png does not.
  if (!check_relative_path(rel).ok() || !rel.starts_with(folder)) {
    problem = "field '" + where + ".relativePath': expected a path below " + folder;
    return nullptr;
  }
  return out;
}

// Converts the whole list or nothing: one bad entry discards those already read, and the problem
// string says which entry it was.
std::optional<std::vector<db::HistoryResult>> read_results(const json& list, const std::string& run_id,
                                                           std::string& problem) {
  if (!list.is_array()) {
    problem = std::string("field 'results': expected an array, got ") + list.type_name();
    return std::nullopt;
  }
  const std::string folder = history_media_folder(run_id);
  std::vector<db::HistoryResult> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string where = "results[" + std::to_string(i) + "].";
    const json& e = list[i];
    if (!e.is_object()) {
      problem = "field 'results[" + std::to_string(i) + "]': expected an object, got " + e.type_name();
      return std::nullopt;
    }
    EntryReader r(e, where, problem);
    db::HistoryResult h;
    h.variant_id = r.text("variantId", false);
    // The empty defaults are never stored: a missing required member sets the problem, and the
    // entry is dropped at the end of this pass.
    h.model_key = r.text("modelKey", true).value_or("");
    h.provider_id = r.text("providerId", true).value_or("");
    h.model_id = r.text("modelId", true).value_or("");
    h.status = r.text("status", true).value_or("");
    // Tested only while there is no problem, since a missing status would otherwise have its
    // message replaced by this one.
    if (problem.empty() && h.status != "completed" && h.status != "failed") {
      problem = "field '" + where + "status': expected \"completed\" or \"failed\"";
    }
    h.output_text = r.text("outputText", false);
    h.error = r.text("error", false);
    h.latency_ms = r.count(e, "latencyMs", where);
    // Token counts are stored as a pair or not at all: with only inputTokens given, both stay
    // empty. A usage that is not an object is passed over without a problem.
    if (const json* usage = r.get("usage", false)) {
      auto in = r.count(*usage, "inputTokens", where + "usage.");
      auto outc = r.count(*usage, "outputTokens", where + "usage.");
      if (in && outc) {
        h.input_tokens = in;
        h.output_tokens = outc;
      }
    }
    // Needs no test for an earlier problem, because get returns null once there is one.
    if (const json* cost = r.get("costUsd", false)) {
      if (cost->is_number() && std::isfinite(cost->get<double>()) && cost->get<double>() >= 0) {
        h.cost_usd = cost->get<double>();
      } else {
        problem = "field '" + where + "costUsd': expected a number of 0 or more";
      }
    }
    if (const json* eval = r.get("eval", false)) h.eval = *eval;
    h.row_id = r.text("rowId", false);
    if (problem.empty() && h.row_id && (h.row_id->empty() || h.row_id->size() > 64)) {
      problem = "field '" + where + "rowId': expected 1 to 64 characters";
    }
    h.row_index = r.place("rowIndex");
    if (const json* values = r.get("rowValues", false)) {
      // An empty object passes, since all_of holds for no elements. A single number among the
      // values refuses the whole record.
      const bool strings = values->is_object() &&
                           std::all_of(values->begin(), values->end(), [](const json& v) { return v.is_string(); });
      if (strings) {
        h.row_values = *values;
      } else {
        problem = "field '" + where + "rowValues': expected an object of strings";
      }
    }
    h.sample = r.place("sample");
    h.position = r.place("position");
    // An entry without assets gets an empty array, not null.
    h.assets = json::array();
    if (const json* assets = r.get("assets", false)) {
      if (!assets->is_array()) {
        r.wrong("assets", "an array", *assets);
      } else {
        for (std::size_t j = 0; j < assets->size() && problem.empty(); ++j) {
          json a = clean_asset((*assets)[j], folder, where + "assets[" + std::to_string(j) + "]", problem);
          if (problem.empty()) h.assets.push_back(std::move(a));
        }
      }
    }
    // One check serves the whole entry, because reads after the first problem have no effect.
    if (!problem.empty()) return std::nullopt;
    out.push_back(std::move(h));
  }
  return out;
}

Result<RecordArgs> decode_record(const Args& a) {
  LU_ASSIGN_OR_RETURN(auto in, a.record<RecordInput>("input", [](Fields& f) {
    RecordInput in;
    in.run.id = f.str("runId");
    in.run.started_at = f.str("startedAt");
    in.run.ended_at = f.str("endedAt");
    in.run.studio_state = f.any("studioState");
    in.run.scenario_id = f.opt_str("scenarioId");
    in.run.stopped = f.opt_bool("stopped").value_or(false);
    in.run.replace = f.opt_bool("replace").value_or(false);
    in.run.append = f.opt_bool("append").value_or(false);
    in.results = f.any("results");
    return in;
  }));
  // The id must be checked before the results are read: it becomes part of the folder prefix that
  // each asset path is compared with.
  if (!db::valid_run_id(in.run.id)) return a.refuse("input", "field 'runId': expected 1 to 64 of A-Z a-z 0-9 - _");
  std::string problem;
  auto results = read_results(in.results, in.run.id, problem);
  if (!results) return a.refuse("input", problem);
  in.run.results = std::move(*results);
  LU_ASSIGN_OR_RETURN(auto keep, a.opt_uint("keep"));
  return RecordArgs{std::move(in.run), keep.value_or(kDefaultKeep)};
}

// Removes the media folders of runs that are gone. A link in place of the
// history folder is never followed; leftovers only cost disk space.
void remove_media(const AppState& state, const std::vector<std::string>& ids) {
  namespace fs = std::filesystem;
  const fs::path root = state.data_dir / "downloads" / "history";
  std::error_code ec;
  // symlink_status does not follow a link, so a link here reports its own type and fails the
  // directory test.
  auto st = fs::symlink_status(root, ec);
  if (ec || st.type() != fs::file_type::directory) return;
  for (const auto& id : ids) {
    // An empty id would make the path below the history folder itself and remove the media of
    // every run, so ids are tested again here.
    if (!db::valid_run_id(id)) continue;
    fs::remove_all(root / id, ec);
  }
}

// Unlike remove_media, this also clears away a link found in place of the history folder, leaving
// what it points to untouched.
void remove_all_media(const AppState& state) {
  namespace fs = std::filesystem;
  const fs::path root = state.data_dir / "downloads" / "history";
  std::error_code ec;
  auto st = fs::symlink_status(root, ec);
  if (ec) return;
  if (st.type() == fs::file_type::symlink) {
    fs::remove(root, ec);  // the link only
    return;
  }
  fs::remove_all(root, ec);
}

// Runs fn while the guard is held and releases it on return, so nothing in the result may depend
// on the lock. The null pointer only serves to name the return type and is never evaluated. A
// failed lock comes back in that same type.
template <class Fn>
auto locked(AppState& state, Fn fn) -> decltype(fn(static_cast<sqlite3*>(nullptr))) {
  LU_ASSIGN_OR_RETURN(auto guard, state.db.lock());
  return fn(guard.db());
}

Result<json> history_record(AppState& state, RecordArgs in) {
  const std::string now = now_iso();
  LU_ASSIGN_OR_RETURN(auto removed,
                      locked(state, [&](sqlite3* db) { return db::record_run(db, in.run, in.keep, now); }));
  // The guard is gone by now, so slow folder removal does not hold up other users of the database.
  remove_media(state, removed);
  // With nothing kept the run's own media (if the caller copied any) goes too.
  if (in.keep == 0) remove_media(state, {in.run.id});
  return json{{"run_id", in.run.id}, {"removed", removed}};
}

Result<json> history_list(AppState& state, ListArgs in) {
  return locked(state, [&](sqlite3* db) { return db::list_runs(db, in.limit, in.before, in.search); });
}

Result<json> history_get(AppState& state, std::string id) {
  return locked(state, [&](sqlite3* db) { return db::get_run(db, id); });
}

Result<json> history_delete(AppState& state, std::string id) {
  LU_ASSIGN_OR_RETURN(auto removed, locked(state, [&](sqlite3* db) { return db::delete_run(db, id); }));
  // Goes by the ids that delete_run reports, not by the id that was asked for.
  remove_media(state, removed);
  return json(nullptr);
}

Result<json> history_clear(AppState& state) {
  LU_TRY(locked(state, [&](sqlite3* db) { return db::clear_runs(db); }));
  // Takes the folder as a whole, and with it any leftovers of earlier removals that no row names
  // any more.
  remove_all_media(state);
  return json(nullptr);
}

}  // namespace

// The trailing slash is part of the contract: clean_asset uses the result as a prefix.
std::string history_media_folder(std::string_view run_id) { return "history/" + std::string(run_id) + "/"; }

std::vector<Command> history_commands() {
  std::vector<Command> out;
  out.push_back(make_command("history_record", CommandKind::Sync, decode_record, history_record));
  out.push_back(make_command(
      "history_list", CommandKind::Sync,
      [](const Args& a) -> Result<ListArgs> {
        LU_ASSIGN_OR_RETURN(auto limit, a.opt_uint("limit"));
        LU_ASSIGN_OR_RETURN(auto before, a.opt_str("before"));
        LU_ASSIGN_OR_RETURN(auto search, a.opt_str("search"));
        // Too large a limit is cut, not refused: 5000 becomes 1000, and no limit becomes 50.
        return ListArgs{std::min(limit.value_or(kDefaultPage), kMaxPage), std::move(before), std::move(search)};
      },
      history_list));
  out.push_back(make_command("history_get", CommandKind::Sync, [](const Args& a) { return a.str("runId"); },
                             history_get));
  out.push_back(make_command("history_delete", CommandKind::Sync, [](const Args& a) { return a.str("runId"); },
                             history_delete));
  out.push_back(make_command("history_clear", CommandKind::Sync, no_args,
                             [](AppState& s, NoArgs) { return history_clear(s); }));
  return out;
}

}  // namespace lumora::commands

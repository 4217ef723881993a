/*
 * Stores scenarios, drafts, the recent session and cached prompts in SQLite and returns them as
 * JSON. Handlers that write first settle the id, timestamp and serialized text, then run their SQL
 * inside with_db, so the lock is held for the database work and not for that preparation. Lists
 * and saves of the same kind share one writer, which keeps a saved reply and a listed row in the
 * same shape. Saves are upserts or a delete followed by an insert, so repeating one with the same
 * key replaces the stored value. Removing a scenario's media is a separate command from deleting
 * its row.
 */
#include "commands/store_commands.h"

#include <filesystem>

#include "base/ids.h"
#include "commands/delete_row.h"
#include "db/scenario_media.h"

namespace lumora::commands {
namespace {

// A missing or empty scenarioId means a new scenario. Missing description or tags are stored as
// absent, not left as they were.
struct ScenarioSaveInput {
  std::optional<std::string> scenarioId;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> tags;
  json studioState;
};

struct DraftSaveInput {
  std::optional<std::string> id;
  std::string title;
  std::string body;
};

struct PromptCachePut {
  std::string promptHash;
  std::string content;
};

// Runs `fn` with the database under the lock, once.
template <class Fn>
auto with_db(AppState& state, Fn fn) -> decltype(fn(static_cast<sqlite3*>(nullptr))) {
  // The guard outlives the call to fn, so statements local to fn are finished before the lock is
  // released. The return type comes from fn through an unevaluated call, so fn must return a
  // Result that can also carry the lock error.
  LU_ASSIGN_OR_RETURN(auto guard, state.db.lock());
  return fn(guard.db());
}

Result<db::Statement> prepare(sqlite3* db, std::string_view sql) { return db::Statement::prepare(db, sql); }

// Answers null instead of an error, so one row with bad tags does not fail the whole list. A
// single element that is not a string discards them all: ["a","b"] is returned as is, ["a",1]
// gives null, and [] stays an empty array.
json parse_tags(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  auto parsed = json_text::parse(*text);
  if (!parsed || !parsed->is_array()) return nullptr;
  for (const auto& t : *parsed) {
    if (!t.is_string()) return nullptr;
  }
  return *parsed;
}

void write_scenario(std::string& out, std::string_view id, std::string_view name, const json& description,
                    const json& tags, const json& studio_state, std::string_view created_at,
                    std::string_view updated_at) {
  json_text::ObjectWriter(out)
      .str("scenario_id", id)
      .str("name", name)
      .value("description", description)
      .value("tags", tags)
      .value("studio_state", studio_state)
      .str("created_at", created_at)
      .str("updated_at", updated_at)
      .close();
}

void write_draft(std::string& out, std::string_view id, std::string_view title, std::string_view body,
                 std::string_view updated_at) {
  json_text::ObjectWriter(out).str("id", id).str("title", title).str("body", body).str("updated_at", updated_at).close();
}

Result<json> scenarios_list(AppState& state) {
  return with_db(state, [](sqlite3* db) -> Result<json> {
    LU_ASSIGN_OR_RETURN(auto stmt, prepare(db,
                        "SELECT id, name, description, tags, studio_state, created_at, updated_at FROM scenarios "
                        "ORDER BY updated_at DESC"));
    std::string out = "[";
    while (true) {
      LU_ASSIGN_OR_RETURN(auto row, stmt.step());
      if (!row) break;
      // Studio state that does not parse becomes {} below, so the scenario still shows up in the
      // list.
      auto studio = json_text::parse(stmt.text(4));
      auto description = stmt.optional_text(2);
      // Length 1 means only the opening bracket is there, so the first row gets no comma; no rows
      // give [].
      if (out.size() > 1) out += ',';
      write_scenario(out, stmt.text_view(0), stmt.text_view(1),
                     description ? json(*description) : json(nullptr), parse_tags(stmt.optional_text(3)),
                     studio ? std::move(*studio) : json::object(), stmt.text_view(5), stmt.text_view(6));
    }
    out += ']';
    return json_text::raw(std::move(out));
  });
}

Result<json> scenarios_save(AppState& state, ScenarioSaveInput in) {
  // An id that is sent is used even when no such row exists; the upsert then inserts it.
  const std::string id = in.scenarioId && !in.scenarioId->empty() ? *in.scenarioId : new_uuid();
  const std::string now = now_iso();
  std::optional<std::string> tags_text;
  // An empty tag list is stored as the text [], while absent tags stay unset, so the list can tell
  // them apart later.
  if (in.tags) tags_text = json_text::to_text(json(*in.tags));
  const std::string state_text = json_text::to_text(in.studioState);

  return with_db(state, [&](sqlite3* db) -> Result<json> {
    // ?6 fills both timestamps on insert. On conflict created_at is not in the SET list, so a
    // scenario first saved at T1 and saved again at T2 keeps created_at T1 and gets updated_at T2.
    // Description and tags are overwritten even when absent.
    LU_ASSIGN_OR_RETURN(auto save, prepare(db,
                        "INSERT INTO scenarios (id, name, description, tags, studio_state, created_at, updated_at) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6) ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
                        "description = excluded.description, tags = excluded.tags, "
                        "studio_state = excluded.studio_state, updated_at = excluded.updated_at"));
    save.bind(1, std::string_view(id)).bind(2, std::string_view(in.name)).bind(3, in.description).bind(4, tags_text)
        .bind(5, std::string_view(state_text)).bind(6, std::string_view(now));
    LU_TRY(save.run());

    // After an upsert the stored created_at may be older than now, so it is read back; everything
    // else in the reply comes from the input and now.
    LU_ASSIGN_OR_RETURN(auto read, prepare(db, "SELECT created_at FROM scenarios WHERE id = ?1"));
    read.bind(1, std::string_view(id));
    LU_ASSIGN_OR_RETURN(auto row, read.step());
    if (!row) return fail("Scenario not found.");
    std::string out;
    write_scenario(out, id, in.name, in.description ? json(*in.description) : json(nullptr),
                   in.tags ? json(*in.tags) : json(nullptr), in.studioState, read.text_view(0), now);
    return json_text::raw(std::move(out));
  });
}

// The page removes a deleted scenario's media once the deletion can no longer
// be undone. A scenario that owns the folder again (the deletion was undone)
// keeps it; an id that names no folder of ours touches nothing.
Result<json> scenarios_remove_media(AppState& state, std::string id) {
  namespace fs = std::filesystem;
  // Must come first: id becomes a path component in remove_all below, so a name that is not
  // accepted has to stop here.
  if (!db::scenario_folder_name(id)) return json(nullptr);
  // Ask the database before touching files; the lock is released when with_db returns, and the
  // removal runs without it.
  LU_ASSIGN_OR_RETURN(bool owned, with_db(state, [&](sqlite3* db) { return db::scenario_owns_folder(db, id); }));
  if (owned) return json(nullptr);
  const fs::path root = state.data_dir / "downloads" / "scenarios";
  std::error_code ec;
  // A link in place of the scenarios folder is never followed.
  if (fs::symlink_status(root, ec).type() != fs::file_type::directory) return json(nullptr);
  // remove_all reports no error for a path that does not exist, so calling this again for the same
  // id succeeds.
  fs::remove_all(root / id, ec);
  if (ec) return fail("Could not remove scenario media: " + ec.message());
  return json(nullptr);
}

Result<json> drafts_list(AppState& state) {
  return with_db(state, [](sqlite3* db) -> Result<json> {
    LU_ASSIGN_OR_RETURN(auto stmt, prepare(db, "SELECT id, title, body, updated_at FROM offline_drafts ORDER BY updated_at DESC"));
    std::string out = "[";
    while (true) {
      LU_ASSIGN_OR_RETURN(auto row, stmt.step());
      if (!row) break;
      if (out.size() > 1) out += ',';
      write_draft(out, stmt.text_view(0), stmt.text_view(1), stmt.text_view(2), stmt.text_view(3));
    }
    out += ']';
    return json_text::raw(std::move(out));
  });
}

Result<json> drafts_save(AppState& state, DraftSaveInput in) {
  // A missing or empty id gets a fresh one; the reply carries it, so the same draft can be saved
  // again under it.
  const std::string id = in.id && !in.id->empty() ? *in.id : new_uuid();
  const std::string now = now_iso();
  return with_db(state, [&](sqlite3* db) -> Result<json> {
    LU_ASSIGN_OR_RETURN(auto stmt, prepare(db,
                        "INSERT INTO offline_drafts (id, title, body, updated_at) VALUES (?1, ?2, ?3, ?4) "
                        "ON CONFLICT(id) DO UPDATE SET title = excluded.title, body = excluded.body, "
                        "updated_at = excluded.updated_at"));
    LU_TRY(stmt.bind(1, std::string_view(id)).bind(2, std::string_view(in.title)).bind(3, std::string_view(in.body)).bind(4, std::string_view(now)).run());
    // The reply fields were all just written, so unlike scenarios_save no read back is needed.
    std::string out;
    write_draft(out, id, in.title, in.body, now);
    return json_text::raw(std::move(out));
  });
}

// The row id is fixed at 1, so each save replaces the session saved before it.
Result<json> recent_session_save(AppState& state, json payload) {
  const std::string text = json_text::to_text(payload);
  const std::string now = now_iso();
  return with_db(state, [&](sqlite3* db) -> Result<json> {
    LU_ASSIGN_OR_RETURN(auto stmt, prepare(db,
                        "INSERT INTO recent_sessions (id, payload, updated_at) VALUES (1, ?1, ?2) "
                        "ON CONFLICT(id) DO UPDATE SET payload = excluded.payload, updated_at = excluded.updated_at"));
    LU_TRY(stmt.bind(1, std::string_view(text)).bind(2, std::string_view(now)).run());
    return json(nullptr);
  });
}

Result<json> recent_session_load(AppState& state) {
  return with_db(state, [](sqlite3* db) -> Result<json> {
    LU_ASSIGN_OR_RETURN(auto stmt, prepare(db, "SELECT payload FROM recent_sessions WHERE id = 1"));
    LU_ASSIGN_OR_RETURN(auto row, stmt.step());
    // No session yet is null, not an error; a saved payload of null reads the same.
    if (!row) return json(nullptr);
    // Unlike studio state in scenarios_list, text that does not parse is returned as an error.
    return json_text::parse(stmt.text(0));
  });
}

Result<json> prompt_cache_put(AppState& state, PromptCachePut in) {
  const std::string id = new_uuid();
  const std::string now = now_iso();
  return with_db(state, [&](sqlite3* db) -> Result<json> {
    // Delete before insert, so a later put for the same hash replaces the earlier content and
    // takes a new id.
    if (auto del = prepare(db, "DELETE FROM cached_prompts WHERE prompt_hash = ?1")) {
      (void)del->bind(1, std::string_view(in.promptHash)).run();
    }
    LU_ASSIGN_OR_RETURN(auto stmt, prepare(db, "INSERT INTO cached_prompts (id, prompt_hash, content, updated_at) VALUES (?1, ?2, ?3, ?4)"));
    LU_TRY(stmt.bind(1, std::string_view(id)).bind(2, std::string_view(in.promptHash)).bind(3, std::string_view(in.content)).bind(4, std::string_view(now)).run());
    return json(nullptr);
  });
}

Result<json> prompt_cache_get(AppState& state, std::string hash) {
  return with_db(state, [&](sqlite3* db) -> Result<json> {
    LU_ASSIGN_OR_RETURN(auto stmt, prepare(db, "SELECT content FROM cached_prompts WHERE prompt_hash = ?1 LIMIT 1"));
    stmt.bind(1, std::string_view(hash));
    LU_ASSIGN_OR_RETURN(auto row, stmt.step());
    // A miss is null while cached empty content is "", so the caller can tell them apart.
    if (!row) return json(nullptr);
    return json(stmt.text(0));
  });
}

}  // namespace

std::vector<Command> store_commands() {
  std::vector<Command> out;
  out.push_back(make_command("scenarios_list", CommandKind::Sync, no_args, [](AppState& s, NoArgs) { return scenarios_list(s); }));
  out.push_back(make_command(
      "scenarios_save", CommandKind::Sync,
      [](const Args& a) {
        return a.record<ScenarioSaveInput>("input", [](Fields& f) {
          ScenarioSaveInput in;
          in.scenarioId = f.opt_str("scenarioId");
          in.name = f.str("name");
          in.description = f.opt_str("description");
          in.tags = f.opt_str_list("tags");
          in.studioState = f.any("studioState");
          return in;
        });
      },
      scenarios_save));
  // Targets the table row only; media files are left to scenarios_remove_media, which acts once no
  // scenario owns the folder.
  out.push_back(make_command("scenarios_delete", CommandKind::Sync, [](const Args& a) { return a.str("scenarioId"); },
                             [](AppState& s, std::string id) { return delete_row(s, "DELETE FROM scenarios WHERE id = ?1", id); }));
  out.push_back(make_command("scenarios_remove_media", CommandKind::Sync,
                             [](const Args& a) { return a.str("scenarioId"); }, scenarios_remove_media));
  out.push_back(make_command("recent_session_save", CommandKind::Sync, [](const Args& a) { return a.any("payload"); },
                             recent_session_save));
  out.push_back(make_command("recent_session_load", CommandKind::Sync, no_args,
                             [](AppState& s, NoArgs) { return recent_session_load(s); }));
  out.push_back(make_command("drafts_list", CommandKind::Sync, no_args, [](AppState& s, NoArgs) { return drafts_list(s); }));
  out.push_back(make_command(
      "drafts_save", CommandKind::Sync,
      [](const Args& a) {
        return a.record<DraftSaveInput>("input", [](Fields& f) {
          DraftSaveInput in;
          in.id = f.opt_str("id");
          in.title = f.str("title");
          in.body = f.str("body");
          return in;
        });
      },
      drafts_save));
  out.push_back(make_command("drafts_delete", CommandKind::Sync, [](const Args& a) { return a.str("id"); },
                             [](AppState& s, std::string id) { return delete_row(s, "DELETE FROM offline_drafts WHERE id = ?1", id); }));
  // The explicit return type lets the macro's early error return and the final PromptCachePut
  // share one Result.
  out.push_back(make_command(
      "prompt_cache_put", CommandKind::Sync,
      [](const Args& a) -> Result<PromptCachePut> {
        LU_ASSIGN_OR_RETURN(auto hash, a.str("promptHash"));
        LU_ASSIGN_OR_RETURN(auto content, a.str("content"));
        return PromptCachePut{std::move(hash), std::move(content)};
      },
      prompt_cache_put));
  out.push_back(make_command("prompt_cache_get", CommandKind::Sync, [](const Args& a) { return a.str("promptHash"); },
                             prompt_cache_get));
  return out;
}

}  // namespace lumora::commands

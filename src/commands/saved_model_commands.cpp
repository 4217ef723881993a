/*
 * Serves the commands that list, add, update and remove rows of saved_models. Add and update read
 * their JSON into a SavedModelInput, check modality, prices and required ids without the database,
 * then take the lock and keep it from the duplicate and provider checks through the write. Replies
 * take two routes: add and update build theirs through dto, while the list streams each row
 * through write_row, so both must emit the same keys. The function at the end ties each command
 * name to its argument reader and handler.
 */
#include "base/text.h"
#include "commands/saved_model_commands.h"

#include <cmath>

#include "base/ids.h"
#include "commands/delete_row.h"
#include "commands/rows_as_json.h"

namespace lumora::commands {
namespace {

constexpr const char* kDuplicate = "This model is already in your list.";

// Field order matters: row_dto fills this struct by position, so a moved or inserted field must be
// matched there.
struct SavedModelInput {
  std::string id;  // update only
  std::string providerId;
  std::string modelId;
  std::string displayName;
  std::string modality;
  bool referenceImage = false;
  bool referenceAudio = false;
  bool acceptsFileAttachments = false;
  json inputPrice;   // USD per million tokens, or null
  json outputPrice;
};

constexpr const char* kBadPrice = "Price must be a number of 0 or more (USD per million tokens).";

// Null (no price) or a finite number of 0 or more.
Result<std::optional<double>> price_of(const json& v) {
  if (v.is_null()) return std::optional<double>();
  if (!v.is_number()) return fail(kBadPrice);
  const double d = v.get<double>();
  // NaN compares false with < 0, so isfinite is what rejects it. For example null gives no price,
  // 0 and 2.5 pass, and -1 or the string "3" fails.
  if (!std::isfinite(d) || d < 0) return fail(kBadPrice);
  return std::optional<double>(d);
}

json price_json(std::optional<double> price) { return price ? json(*price) : json(nullptr); }

// Exact, case-sensitive match, so "Text" and an empty string both fail.
Status validate_saved_modality(const std::string& modality) {
  if (modality == "text" || modality == "image" || modality == "video" || modality == "audio_music") return {};
  return fail("Invalid modality '" + modality + "'. Use: text, image, video, audio_music.");
}

// Add reads no id, which leaves in.id empty until saved_models_add assigns one. Prices stay raw
// JSON here, so that price_of can tell null from a wrong type and answer with its own message.
SavedModelInput read_fields(Fields& f, bool with_id) {
  SavedModelInput in;
  if (with_id) in.id = f.str("id");
  in.providerId = f.str("providerId");
  in.modelId = f.str("modelId");
  in.displayName = f.str("displayName");
  in.modality = f.str("modality");
  in.referenceImage = f.boolean("referenceImage");
  in.referenceAudio = f.boolean("referenceAudio");
  in.acceptsFileAttachments = f.boolean("acceptsFileAttachments");
  in.inputPrice = f.opt_any("inputPricePerMTok");
  in.outputPrice = f.opt_any("outputPricePerMTok");
  return in;
}

// Keys and their order mirror write_row; change both together so that a saved entry looks like a
// listed one.
json dto(const SavedModelInput& in, const std::string& created_at, const std::string& updated_at) {
  std::string out;
  json_text::ObjectWriter(out)
      .str("id", in.id)
      .str("providerId", in.providerId)
      .str("modelId", in.modelId)
      .str("displayName", in.displayName)
      .str("modality", in.modality)
      .boolean("referenceImage", in.referenceImage)
      .boolean("referenceAudio", in.referenceAudio)
      .boolean("acceptsFileAttachments", in.acceptsFileAttachments)
      .value("inputPricePerMTok", in.inputPrice)
      .value("outputPricePerMTok", in.outputPrice)
      .str("createdAt", created_at)
      .str("updatedAt", updated_at)
      .close();
  return json_text::raw(std::move(out));
}

// write_row and row_dto read these columns by index. The prices sit last, at 10 and 11, after the
// dates at 8 and 9, although the JSON puts them before the dates.
constexpr const char* kSelectColumns =
    "SELECT id, provider_id, model_id, display_name, modality, reference_image, reference_audio, "
    "accepts_file_attachments, created_at, updated_at, input_price_per_mtok, output_price_per_mtok FROM saved_models";

// Passed to rows_as_json, which adds the brackets and commas; this appends one object straight
// from the current row, without a SavedModelInput in between.
void write_row(std::string& out, const db::Statement& s) {
  json_text::ObjectWriter(out)
      .str("id", s.text_view(0))
      .str("providerId", s.text_view(1))
      .str("modelId", s.text_view(2))
      .str("displayName", s.text_view(3))
      .str("modality", s.text_view(4))
      .boolean("referenceImage", s.int64(5) != 0)
      .boolean("referenceAudio", s.int64(6) != 0)
      .boolean("acceptsFileAttachments", s.int64(7) != 0)
      .number("inputPricePerMTok", s.optional_real(10))
      .number("outputPricePerMTok", s.optional_real(11))
      .str("createdAt", s.text_view(8))
      .str("updatedAt", s.text_view(9))
      .close();
}

json row_dto(const db::Statement& s) {
  SavedModelInput in{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.int64(5) != 0, s.int64(6) != 0, s.int64(7) != 0,
                     price_json(s.optional_real(10)), price_json(s.optional_real(11))};
  return dto(in, s.text(8), s.text(9));
}

// Binds params to ?1, ?2 and on in list order, so the caller's list must follow the placeholder
// numbers.
Result<std::int64_t> count(sqlite3* db, const char* sql, std::initializer_list<std::string_view> params) {
  LU_ASSIGN_OR_RETURN(auto stmt, db::Statement::prepare(db, sql));
  int i = 1;
  for (auto p : params) stmt.bind(i++, p);
  LU_ASSIGN_OR_RETURN(auto row, stmt.step());
  return row ? stmt.int64(0) : 0;
}

// The step result is the answer: true when a row came back, false when none did, or the database
// error.
Result<bool> exists(sqlite3* db, const char* sql, std::string_view id) {
  LU_ASSIGN_OR_RETURN(auto stmt, db::Statement::prepare(db, sql));
  stmt.bind(1, id);
  return stmt.step();
}

// Turns a uniqueness failure reported by the database into the duplicate message; other errors
// pass through unchanged.
Error write_error(Error e) {
  if (e.kind == ErrorKind::Unique) return fail(kDuplicate);
  return e;
}

Result<json> saved_models_add(AppState& state, SavedModelInput in) {
  LU_TRY(validate_saved_modality(in.modality));
  LU_ASSIGN_OR_RETURN(auto input_price, price_of(in.inputPrice));
  LU_ASSIGN_OR_RETURN(auto output_price, price_of(in.outputPrice));
  // Put the checked values back so the reply matches what is bound: an integer 3 is returned as
  // the double 3.0.
  in.inputPrice = price_json(input_price);
  in.outputPrice = price_json(output_price);
  if (is_blank(in.providerId) || is_blank(in.modelId)) return fail("Provider and model are required.");
  in.id = new_uuid();
  const std::string now = now_iso();

  // The guard stays alive to the end of the function, so no other holder of this lock can add the
  // same pair between the count and the insert.
  LU_ASSIGN_OR_RETURN(auto guard, state.db.lock());
  sqlite3* db = guard.db();
  LU_ASSIGN_OR_RETURN(auto dup, count(db, "SELECT COUNT(*) FROM saved_models WHERE provider_id = ?1 AND model_id = ?2",
                   {in.providerId, in.modelId}));
  if (dup >= 1) return fail(kDuplicate);
  LU_ASSIGN_OR_RETURN(auto provider, exists(db, "SELECT id FROM providers WHERE id = ?1", in.providerId));
  if (!provider) return fail("Provider not found.");

  // ?9 is used twice, so created_at and updated_at start out equal and the price placeholders are
  // one behind their column position.
  LU_ASSIGN_OR_RETURN(auto insert, db::Statement::prepare(
      db,
      "INSERT INTO saved_models (id, provider_id, model_id, display_name, modality, reference_image, "
      "reference_audio, accepts_file_attachments, created_at, updated_at, input_price_per_mtok, output_price_per_mtok) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9, ?10, ?11)"));
  insert.bind(1, std::string_view(in.id)).bind(2, std::string_view(in.providerId)).bind(3, std::string_view(in.modelId))
      .bind(4, std::string_view(in.displayName)).bind(5, std::string_view(in.modality)).bind(6, in.referenceImage)
      .bind(7, in.referenceAudio).bind(8, in.acceptsFileAttachments).bind(9, std::string_view(now))
      .bind(10, input_price).bind(11, output_price);
  if (auto r = insert.run(); !r) return write_error(std::move(r).take_error());
  return dto(in, now, now);
}

Result<json> saved_models_update(AppState& state, SavedModelInput in) {
  LU_TRY(validate_saved_modality(in.modality));
  LU_ASSIGN_OR_RETURN(auto input_price, price_of(in.inputPrice));
  LU_ASSIGN_OR_RETURN(auto output_price, price_of(in.outputPrice));
  if (is_blank(in.id) || is_blank(in.providerId) || is_blank(in.modelId)) {
    return fail("Saved entry id, provider, and model are required.");
  }
  LU_ASSIGN_OR_RETURN(auto guard, state.db.lock());
  sqlite3* db = guard.db();
  LU_ASSIGN_OR_RETURN(auto entry, exists(db, "SELECT id FROM saved_models WHERE id = ?1", in.id));
  if (!entry) return fail("Model entry not found.");
  // The entry itself is left out with id != ?3. Saving it with an unchanged pair counts 0 and
  // passes; taking the pair of another entry counts 1 and fails.
  LU_ASSIGN_OR_RETURN(auto dup, count(db, "SELECT COUNT(*) FROM saved_models WHERE provider_id = ?1 AND model_id = ?2 AND id != ?3",
                   {in.providerId, in.modelId, in.id}));
  if (dup >= 1) return fail(kDuplicate);
  LU_ASSIGN_OR_RETURN(auto provider, exists(db, "SELECT id FROM providers WHERE id = ?1", in.providerId));
  if (!provider) return fail("Provider not found.");

  const std::string now = now_iso();
  // The id is ?9 and the prices follow as ?10 and ?11, so bind by number, not by the order in the
  // SQL text. created_at is not set and keeps its value.
  LU_ASSIGN_OR_RETURN(auto update, db::Statement::prepare(
      db,
      "UPDATE saved_models SET provider_id = ?1, model_id = ?2, display_name = ?3, modality = ?4, "
      "reference_image = ?5, reference_audio = ?6, accepts_file_attachments = ?7, updated_at = ?8, "
      "input_price_per_mtok = ?10, output_price_per_mtok = ?11 WHERE id = ?9"));
  update.bind(1, std::string_view(in.providerId)).bind(2, std::string_view(in.modelId)).bind(3, std::string_view(in.displayName))
      .bind(4, std::string_view(in.modality)).bind(5, in.referenceImage).bind(6, in.referenceAudio)
      .bind(7, in.acceptsFileAttachments).bind(8, std::string_view(now)).bind(9, std::string_view(in.id))
      .bind(10, input_price).bind(11, output_price);
  if (auto r = update.run(); !r) return write_error(std::move(r).take_error());

  // Read the row back because the reply needs created_at, which the input does not carry.
  LU_ASSIGN_OR_RETURN(auto read, db::Statement::prepare(db, std::string(kSelectColumns) + " WHERE id = ?1"));
  read.bind(1, std::string_view(in.id));
  LU_ASSIGN_OR_RETURN(auto row, read.step());
  if (!row) return fail("Model entry not found.");
  return row_dto(read);
}

Result<json> saved_models_list(AppState& state) {
  LU_ASSIGN_OR_RETURN(auto guard, state.db.lock());
  // NOCASE folds ASCII letters only, so "alpha" sorts before "Beta" but accented capitals are not
  // folded.
  LU_ASSIGN_OR_RETURN(auto stmt, db::Statement::prepare(guard.db(), std::string(kSelectColumns) + " ORDER BY display_name COLLATE NOCASE"));
  return rows_as_json(stmt, write_row);
}

}  // namespace

std::vector<Command> saved_model_commands() {
  std::vector<Command> out;
  out.push_back(make_command("saved_models_list", CommandKind::Sync, no_args,
                             [](AppState& s, NoArgs) { return saved_models_list(s); }));
  out.push_back(make_command(
      "saved_models_add", CommandKind::Sync,
      [](const Args& a) { return a.record<SavedModelInput>("input", [](Fields& f) { return read_fields(f, false); }); },
      saved_models_add));
  out.push_back(make_command(
      "saved_models_update", CommandKind::Sync,
      [](const Args& a) { return a.record<SavedModelInput>("input", [](Fields& f) { return read_fields(f, true); }); },
      saved_models_update));
  out.push_back(make_command("saved_models_remove", CommandKind::Sync, [](const Args& a) { return a.str("id"); },
                             [](AppState& s, std::string id) { return delete_row(s, "DELETE FROM saved_models WHERE id = ?1", id); }));
  return out;
}

}  // namespace lumora::commands

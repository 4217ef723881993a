#include "base/text.h"
#include "commands/provider_commands.h"

#include "provider_http/batch_api.h"

#include "base/ids.h"
#include "commands/delete_row.h"
#include "commands/rows_as_json.h"
#include "db/provider_access.h"
#include "crypto/vault.h"
#include "provider_http/endpoints.h"
#include "provider_http/provider_kind.h"

namespace lumora::commands {
namespace {

struct ProviderUpsertInput {
  std::optional<std::string> id;
  std::string name;
  std::string providerKind;
  std::optional<std::string> apiKey;
  std::optional<bool> clearApiKey;
  std::optional<std::string> baseUrl;  // null: keep the stored base
  json maxParallelRequests;  // null: keep the stored value
  json maxAttempts;
};

constexpr const char* kBadMaxParallel = "Max parallel requests must be a whole number from 1 to 64.";
constexpr const char* kBadMaxAttempts = "Max attempts must be a whole number from 1 to 10.";

// A whole number in [low, high] (a float without fraction counts), or an
// error with `message`; null is "not given".
Result<std::optional<std::int64_t>> whole_in_range(const json& v, std::int64_t low, std::int64_t high,
                                                   const char* message) {
  if (v.is_null()) return std::optional<std::int64_t>();
  if (!v.is_number()) return fail(message);
  double d = v.get<double>();
  if (!(d >= static_cast<double>(low) && d <= static_cast<double>(high)) || d != static_cast<double>(static_cast<std::int64_t>(d))) {
    return fail(message);
  }
  return std::optional<std::int64_t>(static_cast<std::int64_t>(d));
}

json provider_kinds() {
  std::array<const provider_http::ProviderKind*, provider_http::kProviderKinds.size()> menu{};
  for (const auto& kind : provider_http::kProviderKinds) menu[kind.menu_order] = &kind;
  std::string out = "[";
  for (const auto* kind : menu) {
    if (out.size() > 1) out += ',';
    json_text::ObjectWriter(out)
        .str("id", kind->id)
        .str("label", kind->label)
        .str("family", provider_http::family_name(kind->family))
        .boolean("batch", provider_http::has_batch_service(kind->id))
        .close();
  }
  out += ']';
  return json_text::raw(std::move(out));
}

Result<json> providers_list(AppState& state) {
  LU_ASSIGN_OR_RETURN(auto guard, state.db.lock());
  LU_ASSIGN_OR_RETURN(auto stmt, db::Statement::prepare(
      guard.db(),
      "SELECT id, name, provider_kind, created_at, updated_at, "
      "CASE WHEN api_key_encrypted IS NOT NULL AND LENGTH(TRIM(api_key_encrypted)) > 0 THEN 1 ELSE 0 END, "
      "max_parallel_requests, max_attempts, base_url "
      "FROM providers ORDER BY name"));
  return rows_as_json(stmt, [](std::string& out, const db::Statement& row) {
    json_text::ObjectWriter(out)
        .str("id", row.text_view(0))
        .str("name", row.text_view(1))
        .str("provider_kind", row.text_view(2))
        .boolean("has_api_key", row.int64(5) != 0)
        .str("created_at", row.text_view(3))
        .str("updated_at", row.text_view(4))
        .integer("max_parallel_requests", row.int64(6))
        .integer("max_attempts", row.int64(7))
        .value("base_url", row.is_null(8) ? json(nullptr) : json(row.text(8)))
        .close();
  });
}

// What a save does to the stored base address. Kinds whose base is a build
// setting store NULL, so a provider moved to another kind forgets its custom
// address.
struct BaseChange {
  bool keep = false;
  std::optional<std::string> value;  // NULL when absent
};

Result<BaseChange> base_change(const provider_http::ProviderKind& kind, const std::optional<std::string>& given) {
  if (!kind.user_base) return BaseChange{};
  if (!given) return BaseChange{true, std::nullopt};
  LU_ASSIGN_OR_RETURN(auto base, provider_http::check_base_url(*given));
  return BaseChange{false, std::move(base)};
}

Result<json> providers_upsert(AppState& state, ProviderUpsertInput in) {
  LU_ASSIGN_OR_RETURN(auto kind, provider_http::normalize_provider_kind(in.providerKind));
  LU_ASSIGN_OR_RETURN(auto base, base_change(*kind, in.baseUrl));
  LU_ASSIGN_OR_RETURN(auto max_parallel, whole_in_range(in.maxParallelRequests, 1, 64, kBadMaxParallel));
  LU_ASSIGN_OR_RETURN(auto max_attempts, whole_in_range(in.maxAttempts, 1, 10, kBadMaxAttempts));
  const std::string id = in.id && !in.id->empty() ? *in.id : new_uuid();
  const std::string now = now_iso();

  {
    LU_ASSIGN_OR_RETURN(auto guard, state.db.lock());
    if (base.keep) {
      // Keeping the stored base needs one to be stored.
      LU_ASSIGN_OR_RETURN(auto stored, db::Statement::prepare(guard.db(), "SELECT base_url FROM providers WHERE id = ?1"));
      stored.bind(1, std::string_view(id));
      LU_ASSIGN_OR_RETURN(auto row, stored.step());
      if (!row || stored.is_null(0) || stored.text(0).empty()) return fail(provider_http::kBadBaseUrl);
    }
    LU_ASSIGN_OR_RETURN(auto save, db::Statement::prepare(
        guard.db(),
        "INSERT INTO providers (id, name, provider_kind, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4) "
        "ON CONFLICT(id) DO UPDATE SET name = excluded.name, provider_kind = excluded.provider_kind, "
        "updated_at = excluded.updated_at"));
    LU_TRY(save.bind(1, std::string_view(id)).bind(2, std::string_view(in.name)).bind(3, std::string_view(in.providerKind)).bind(4, std::string_view(now)).run());
    for (auto [column, value] : {std::pair{"max_parallel_requests", max_parallel}, std::pair{"max_attempts", max_attempts}}) {
      if (!value) continue;
      LU_ASSIGN_OR_RETURN(auto set, db::Statement::prepare(
          guard.db(), std::string("UPDATE providers SET ") + column + " = ?1 WHERE id = ?2"));
      LU_TRY(set.bind(1, *value).bind(2, std::string_view(id)).run());
    }
    if (!base.keep) {
      LU_ASSIGN_OR_RETURN(auto set, db::Statement::prepare(guard.db(), "UPDATE providers SET base_url = ?1 WHERE id = ?2"));
      LU_TRY(set.bind(1, base.value).bind(2, std::string_view(id)).run());
    }

    if (in.clearApiKey.value_or(false)) {
      LU_ASSIGN_OR_RETURN(auto clear, db::Statement::prepare(guard.db(), "UPDATE providers SET api_key_encrypted = NULL WHERE id = ?1"));
      LU_TRY(clear.bind(1, std::string_view(id)).run());
    } else if (in.apiKey && !is_blank(*in.apiKey)) {
      std::string plain(trim_ascii(*in.apiKey));
      auto encrypted = crypto::encrypt_api_key(plain, state.data_dir);
      std::fill(plain.begin(), plain.end(), '\0');
      if (!encrypted) return std::move(encrypted).take_error();
      LU_ASSIGN_OR_RETURN(auto store, db::Statement::prepare(guard.db(), "UPDATE providers SET api_key_encrypted = ?1 WHERE id = ?2"));
      LU_TRY(store.bind(1, std::string_view(*encrypted)).bind(2, std::string_view(id)).run());
    }
  }

  bool has_key = false;
  {
    LU_ASSIGN_OR_RETURN(auto guard, state.db.lock());
    LU_ASSIGN_OR_RETURN(auto key, db::read_api_key(guard, state.data_dir, id));
    has_key = key.has_value();
    if (key) std::fill(key->begin(), key->end(), '\0');
  }

  std::string created_at, updated_at;
  json stored_base;
  std::int64_t stored_parallel = db::kDefaultMaxParallelRequests, stored_attempts = db::kDefaultMaxAttempts;
  {
    LU_ASSIGN_OR_RETURN(auto guard, state.db.lock());
    LU_ASSIGN_OR_RETURN(auto read, db::Statement::prepare(guard.db(), "SELECT created_at, updated_at, max_parallel_requests, max_attempts, base_url FROM providers WHERE id = ?1"));
    read.bind(1, std::string_view(id));
    LU_ASSIGN_OR_RETURN(auto row, read.step());
    if (!row) return fail("Provider not found.");
    created_at = read.text(0);
    updated_at = read.text(1);
    stored_parallel = read.int64(2);
    stored_attempts = read.int64(3);
    if (!read.is_null(4)) stored_base = read.text(4);
  }

  std::string out;
  json_text::ObjectWriter(out)
      .str("id", id)
      .str("name", in.name)
      .str("provider_kind", in.providerKind)
      .boolean("has_api_key", has_key)
      .str("created_at", created_at)
      .str("updated_at", updated_at)
      .integer("max_parallel_requests", stored_parallel)
      .integer("max_attempts", stored_attempts)
      .value("base_url", stored_base)
      .close();
  return json_text::raw(std::move(out));
}

}  // namespace

std::vector<Command> provider_commands() {
  std::vector<Command> out;
  out.push_back(make_command("provider_kinds_list", CommandKind::Sync, no_args,
                             [](AppState&, NoArgs) -> Result<json> { return provider_kinds(); }));
  out.push_back(make_command("providers_list", CommandKind::Sync, no_args,
                             [](AppState& s, NoArgs) { return providers_list(s); }));
  out.push_back(make_command(
      "providers_upsert", CommandKind::Sync,
      [](const Args& a) {
        return a.record<ProviderUpsertInput>("input", [](Fields& f) {
          ProviderUpsertInput in;
          in.id = f.opt_str("id");
          in.name = f.str("name");
          in.providerKind = f.str("providerKind");
          in.apiKey = f.opt_str("apiKey");
          in.clearApiKey = f.opt_bool("clearApiKey");
          in.baseUrl = f.opt_str("baseUrl");
          in.maxParallelRequests = f.opt_any("maxParallelRequests");
          in.maxAttempts = f.opt_any("maxAttempts");
          return in;
        });
      },
      providers_upsert));
  // Saved models of the provider go with it (foreign key, ON DELETE CASCADE).
  out.push_back(make_command("providers_remove", CommandKind::Sync, [](const Args& a) { return a.str("id"); },
                             [](AppState& s, std::string id) { return delete_row(s, "DELETE FROM providers WHERE id = ?1", id); }));
  return out;
}

}  // namespace lumora::commands

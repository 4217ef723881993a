/*
 * Fetches one provider's encrypted key through a bound query and decrypts it with the help of the
 * data directory.
 */
#include "app/text.h"
#include "crypto/api_key.h"

#include "crypto/vault.h"
#include "db/sqlite.h"

namespace lumora {

Result<std::optional<std::string>> get_api_key(sqlite3* db, const std::filesystem::path& data_dir,
                                               std::string_view provider_id) {
  auto stmt = db::Statement::prepare(db, "SELECT api_key_encrypted FROM providers WHERE id = ?1");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, provider_id);
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (!*row || stmt->is_null(0)) return std::optional<std::string>();
  std::string stored = stmt->text(0);
  if (is_blank(stored)) return std::optional<std::string>();
  auto plain = crypto::decrypt_api_key(stored, data_dir);
  // A stored key that cannot be decrypted is an error, so the caller can tell it from having no
  // key.
  if (!plain) return std::move(plain).take_error();
  return std::optional<std::string>(std::move(*plain));
}

}  // namespace lumora

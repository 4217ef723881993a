// Drives the one-time key import against the real Secret Service.
//   keyring_probe prepare DIR   database with providers p1, p2 (key stored), p3
//   keyring_probe migrate DIR   start-up initialisation with the system store
//   keyring_probe key DIR ID    prints the decrypted key of ID, or "<none>"

#include <iostream>
#include <string>

#include "db/provider_access.h"
#include "crypto/credential_store.h"
#include "crypto/vault.h"
#include "db/init.h"

using namespace lumora;

namespace {

class EmptyStore final : public CredentialStore {
 public:
  std::optional<std::string> read(std::string_view) override { return std::nullopt; }
  void remove(std::string_view) override {}
};

int die(const std::string& what) {
  std::cerr << "keyring_probe: " << what << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return die("usage: keyring_probe prepare|migrate|key DIR [ID]");
  std::string mode = argv[1];
  std::filesystem::path dir = argv[2];
  auto db_path = dir / "lumora.db";

  if (mode == "prepare") {
    EmptyStore empty;
    auto conn = db::init_db(db_path, &empty);
    if (!conn) return die(conn.error());
    auto existing = crypto::encrypt_api_key("sk-existing", dir);
    if (!existing) return die(existing.error());
    std::string sql =
        "INSERT INTO providers (id, name, provider_kind, created_at, updated_at, api_key_encrypted) VALUES "
        "('p1','One','openai','t','t',NULL), ('p2','Two','openai','t','t','" + *existing + "'), "
        "('p3','Three','openai','t','t',NULL);";
    if (auto r = conn->exec(sql.c_str()); !r) return die(r.error());
    std::filesystem::remove(dir / ".keyring_migrated");
    return 0;
  }
  if (mode == "migrate") {
    auto conn = db::init_db(db_path);
    if (!conn) return die(conn.error());
    return 0;
  }
  if (mode == "key" && argc == 4) {
    EmptyStore empty;
    auto conn = db::init_db(db_path, &empty);
    if (!conn) return die(conn.error());
    DbLock lock(std::move(*conn));
    auto guard = lock.lock();
    if (!guard) return die(guard.error());
    auto key = db::read_api_key(*guard, dir, argv[3]);
    if (!key) return die(key.error());
    std::cout << (*key ? **key : std::string("<none>")) << "\n";
    return 0;
  }
  return die("unknown mode " + mode);
}

/*
 * Implements the credential store over libsecret's blocking calls, finding entries by their
 * service and account attributes.
 */
#include <libsecret/secret.h>

#include "crypto/credential_store.h"

namespace lumora {
namespace {

// DONT_MATCH_NAME makes lookups go by attributes alone, so entries saved under another schema name
// are still found. The schema is static because callers keep using the returned pointer.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      kCredentialService,
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

class SecretServiceStore final : public CredentialStore {
 public:
  std::optional<std::string> read(std::string_view account) override {
    // A string_view need not end in a null byte, which the C call requires, so it is copied first.
    std::string acc(account);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", kCredentialService,
                                                "account", acc.c_str(), nullptr);
    if (error) {
      g_error_free(error);
      if (secret) secret_password_free(secret);
      return std::nullopt;
    }
    if (!secret) return std::nullopt;
    // Copy before freeing: libsecret allocated the secret and its own free function must release
    // it.
    std::string out(secret);
    secret_password_free(secret);
    return out;
  }

  void remove(std::string_view account) override {
    std::string acc(account);
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", kCredentialService, "account", acc.c_str(),
                               nullptr);
    if (error) g_error_free(error);
  }
};

}  // namespace

std::unique_ptr<CredentialStore> system_credential_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace lumora

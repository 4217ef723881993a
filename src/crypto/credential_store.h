#pragma once
// The operating system's credential store, read and delete only: older
// installations kept API keys there (service "lumora-desktop", account =
// provider id) and they are moved into the database once.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret of the entry, or nullopt when there is none or it can't be read.
  virtual std::optional<std::string> read(std::string_view account) = 0;
  // Deletes the entry; outcome ignored by every caller.
  virtual void remove(std::string_view account) = 0;
};

inline constexpr const char* kCredentialService = "lumora-desktop";

// The Secret Service through libsecret. Without a session bus every entry
// reads as missing.
std::unique_ptr<CredentialStore> system_credential_store();

}  // namespace lumora

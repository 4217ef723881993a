#pragma once
// What a network command needs from the database before it goes out.

#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"

namespace lumora::provider_http {

struct ProviderAccess {
  std::string kind;  // as stored
  std::optional<std::string> key;
};

// Reads the provider's stored kind and plain key in one short lock scope;
// "Provider not found" when there is no row or its kind is NULL. The lock is
// released before this returns, so no request ever runs under it.
Result<ProviderAccess> read_provider_access(AppState& state, std::string_view provider_id);

}  // namespace lumora::provider_http

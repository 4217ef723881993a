#pragma once
// The API key vault: AES-256-GCM under a per-installation master key kept in
// ".lu_master_key" (32 raw bytes, mode 0600). Encrypted keys are
// "enc:gcm1:" + Base64(nonce(12) | ciphertext | tag(16)).
// The key file is read on every call; callers hold the database lock, which
// also serialises its first creation.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lumora::crypto {

using MasterKey = std::array<std::uint8_t, 32>;

Result<MasterKey> load_or_create_master_key(const std::filesystem::path& dir);
Result<std::string> encrypt_api_key(std::string_view plain, const std::filesystem::path& dir);
Result<std::string> decrypt_api_key(std::string_view text, const std::filesystem::path& dir);

}  // namespace lumora::crypto

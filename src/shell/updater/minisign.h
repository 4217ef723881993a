#pragma once
// Verification of minisign signatures (Ed25519): the prehashed form "ED",
// which signs the BLAKE2b-512 digest of the file, and the legacy form "Ed",
// which signs the file itself. Both carry a global signature over the
// signature and its trusted comment, checked as well.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lumora::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Accepts the public-key file ("untrusted comment: …" line, then the key
// line), Base64 of that whole file (how the build settings carry it), or the
// bare key line.
Result<PublicKey> parse_public_key(std::string_view text);

// Verifies `signature` (the text of a ".minisig" file, or Base64 of it) over
// `message`. Fails with a message naming what did not match; never throws.
// Safe to call from any thread.
Status verify(std::string_view message, std::string_view signature, const PublicKey& key);

// The trusted comment of `signature`, once its global signature holds under
// `key`; the file it signs is not needed. Safe to call from any thread.
Result<std::string> signed_comment(std::string_view signature, const PublicKey& key);

}  // namespace lumora::updater

/*
 * Reads minisign keys and signatures and checks them with OpenSSL. unwrap and lines_of bring the
 * text into lines, and parse_signature checks their form and key id and cuts out the parts. verify
 * and signed_comment both start from those parts: the first checks the signature over the message
 * and then the one over the comment, the second only the latter. A caller can thus read a comment
 * before it has the file, but still needs verify once the file is there.
 */
#include "shell/updater/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/base64.h"

namespace lumora::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// The result points into `text`, which must outlive it. Empty lines at the end are dropped and
// others are kept, so callers can demand an exact count: "a\r\nb\n\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The file text itself, or the file text after one Base64 decoding.
Result<std::string> unwrap(std::string_view text) {
  auto trimmed = text;
  while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\n')) trimmed.remove_prefix(1);
  // The tail is left alone here, since lines_of drops empty lines at the end. The Base64 form
  // below is trimmed at both ends before decoding.
  if (trimmed.substr(0, kUntrusted.size()) == kUntrusted) return std::string(trimmed);
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' ' || trimmed.back() == '\r'))
    trimmed.remove_suffix(1);
  return base64_decode(trimmed);
}

// These deleters let unique_ptr free the OpenSSL objects on every return path.
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// `sig` must point to 64 readable bytes; parse_signature ensures this by its size checks.
bool ed25519_verify(const PublicKey& key, std::string_view message, const std::uint8_t* sig) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing and OpenSSL accepts no
  // separate digest for it.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // OpenSSL answers 1 for a match, and 0 or a negative number otherwise, so a plain truth test
  // would take an error for a match.
  return EVP_DigestVerify(ctx.get(), sig, 64, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// Returns the 64 raw bytes, not hex text, because the digest itself is the message that a
// prehashed signature covers.
Result<std::string> blake2b512(std::string_view message) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  unsigned char out[64];
  unsigned int len = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), message.data(), message.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), out, &len) != 1 || len != 64)
    return fail("BLAKE2b-512 is not available");
  return std::string(reinterpret_cast<char*>(out), 64);
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  std::string key_line;
  auto unwrapped = unwrap(text);
  if (unwrapped) {
    auto lines = lines_of(*unwrapped);
    if (lines.size() != 2) return fail("Invalid update public key: expected a comment line and a key line");
    key_line = std::string(lines[1]);
  } else {
    key_line = std::string(text);  // the bare key line
    while (!key_line.empty() && (key_line.back() == '\n' || key_line.back() == '\r')) key_line.pop_back();
  }
  auto raw = base64_decode(key_line);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which is why the copies
  // below start at offsets 2 and 10.
  if (!raw || raw->size() != 42) return fail("Invalid update public key: not a minisign key");
  if (raw->compare(0, 2, "Ed") != 0) return fail("Invalid update public key: unsupported algorithm");
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

namespace {

// A signature file's parts, once its form and key id are checked.
struct Signature {
  // Either "Ed" or "ED"; verify chooses what was signed by the case of the second letter.
  std::string algorithm;
  std::string sig;      // the 64-byte signature over the file or its digest
  std::string global;   // over sig and the trusted comment
  std::string comment;  // the trusted comment's text
};

Result<Signature> parse_signature(std::string_view signature, const PublicKey& key) {
  auto text = unwrap(signature);
  if (!text) return fail("Invalid signature: not a minisign signature");
  auto lines = lines_of(*text);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature. The first comment's text is not covered by either signature, so only its prefix is
  // looked at.
  if (lines.size() != 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted)
    return fail("Invalid signature: not a minisign signature");
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. The fixed offsets
  // below rely on this test.
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return fail("Invalid signature: not a minisign signature");

  Signature out;
  out.algorithm = sig->substr(0, 2);
  if (out.algorithm != "Ed" && out.algorithm != "ED") return fail("Invalid signature: unsupported algorithm");
  const auto* sig_key_id = reinterpret_cast<const std::uint8_t*>(sig->data() + 2);
  // The key id only gives a clearer message for the wrong key. It proves nothing by itself; the
  // signature checks do that.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig_key_id))
    return fail("Signature was made with a different key");
  out.sig = sig->substr(10, 64);
  out.global = std::move(*global);
  out.comment = std::string(lines[2].substr(kTrusted.size()));
  return out;
}

Status check_comment(const Signature& s, const PublicKey& key) {
  // The global signature covers the 64 signature bytes followed directly by the comment's text.
  // This ties the two together: a comment taken from another release's signature does not pass.
  if (!ed25519_verify(key, s.sig + s.comment, reinterpret_cast<const std::uint8_t*>(s.global.data())))
    return fail("Signature verification failed: trusted comment");
  return {};
}

}  // namespace

Status verify(std::string_view message, std::string_view signature, const PublicKey& key) {
  LU_ASSIGN_OR_RETURN(auto s, parse_signature(signature, key));
  const auto* sig_bytes = reinterpret_cast<const std::uint8_t*>(s.sig.data());
  if (s.algorithm == "ED") {
    // The form with "ED" signs the digest, so the message is hashed first; "Ed" signs the message
    // as it is.
    LU_ASSIGN_OR_RETURN(auto digest, blake2b512(message));
    if (!ed25519_verify(key, digest, sig_bytes)) return fail("Signature verification failed");
  } else if (!ed25519_verify(key, message, sig_bytes)) {
    return fail("Signature verification failed");
  }
  return check_comment(s, key);
}

Result<std::string> signed_comment(std::string_view signature, const PublicKey& key) {
  LU_ASSIGN_OR_RETURN(auto s, parse_signature(signature, key));
  // The comment must not be returned before this holds, since callers take the version from it.
  LU_TRY(check_comment(s, key));
  return std::move(s.comment);
}

}  // namespace lumora::updater

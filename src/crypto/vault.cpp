/*
 * Turns secret strings into printable ciphertext and back, under one master key per data
 * directory. Both directions first obtain that key through load_or_create_master_key, which reads
 * the key file or makes it on first use. Encryption lays out nonce, ciphertext and tag in one
 * buffer and encodes it behind kPrefix; decryption undoes these steps in reverse and gives out
 * text only after the tag and the UTF-8 check have passed. Failures travel back as Result errors
 * whose text names the step.
 */
#include "base/text.h"
#include "base/base64.h"
#include "crypto/vault.h"
#include "base/data_dir.h"
#include "base/utf8.h"
#include "base/write_whole.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

namespace lumora::crypto {
namespace {

constexpr std::string_view kPrefix = "enc:gcm1:";
constexpr int kNonce = 12;
constexpr int kTag = 16;

std::string errno_text() { return std::strerror(errno); }

std::string openssl_error(const char* fallback) {
  // ERR_get_error takes the oldest entry of the thread's error queue. The rest is cleared below,
  // or a later failure would report a leftover of this one.
  unsigned long code = ERR_get_error();
  if (code == 0) return fallback;
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

Result<MasterKey> read_master_key(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("read master key: " + errno_text());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail("read master key: " + errno_text());
  // A short or overlong file is refused, so the memcpy below copies exactly the 32 bytes that
  // AES-256 needs.
  if (bytes.size() != 32) return fail("invalid master key file length");
  MasterKey key{};
  std::memcpy(key.data(), bytes.data(), key.size());
  return key;
}

// Created exclusively: when another process creates the key at the same
// moment, its key wins and is the one read back, so no key is ever replaced.
Result<MasterKey> create_master_key(const std::filesystem::path& path) {
  MasterKey key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return fail("create master key: " + openssl_error("random source failed"));
  (void)create_data_dir(path.parent_path());  // failure shows on writing
  auto written = write_file_whole(path, std::span<const std::uint8_t>(key.data(), key.size()),
                                  WriteOptions{.mode = 0600, .exclusive = true});
  if (!written) {
    if (written.error_kind() == ErrorKind::AlreadyExists) return read_master_key(path);
    return fail("create master key: " + written.error());
  }
  return key;
}

}  // namespace

Result<MasterKey> load_or_create_master_key(const std::filesystem::path& dir) {
  const auto path = dir / ".lu_master_key";
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link whose target is gone counts as present and
  // goes to read_master_key, which fails, and no new key is made. When the check itself fails, the
  // exclusive creation is tried.
  auto status = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(status)) return create_master_key(path);

  return read_master_key(path);
}

Result<std::string> encrypt_api_key(std::string_view plain, const std::filesystem::path& dir) {
  LU_ASSIGN_OR_RETURN(auto key, load_or_create_master_key(dir));

  unsigned char nonce[kNonce];
  // A fresh nonce for each call: GCM loses both secrecy and authenticity when a nonce repeats
  // under the same key.
  if (RAND_bytes(nonce, kNonce) != 1) return fail("encrypt: " + openssl_error("random source failed"));

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return fail("encrypt: " + openssl_error("out of memory"));
  // A 20-byte plaintext gives 12 + 20 + 16 = 48 bytes: nonce at 0, ciphertext at 12, tag at 32.
  std::string blob(kNonce + plain.size() + kTag, '\0');
  std::memcpy(blob.data(), nonce, kNonce);
  auto* out = reinterpret_cast<unsigned char*>(blob.data() + kNonce);
  int len = 0;
  int total = 0;
  // The cipher is chosen first without key or nonce, so that the nonce length is set before the
  // second init reads the nonce.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1) {
    return fail("encrypt: " + openssl_error("cipher failure"));
  }
  total = len;
  // GCM adds no padding, so the update has written plain.size() bytes and the final call adds
  // none; it completes the tag, which can be fetched only afterwards.
  if (EVP_EncryptFinal_ex(ctx.get(), out + total, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, out + plain.size()) != 1) {
    return fail("encrypt: " + openssl_error("cipher failure"));
  }
  OPENSSL_cleanse(key.data(), key.size());
  return std::string(kPrefix) + base64_encode(blob);
}

namespace {

Status check_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint32_t cp = 0;
    const std::size_t len = utf8_decode(s, i, cp);
    if (len == 0) return fail("invalid utf-8 sequence from index " + std::to_string(i));
    i += len;
  }
  return {};
}

}  // namespace

Result<std::string> decrypt_api_key(std::string_view text, const std::filesystem::path& dir) {
  if (text.substr(0, kPrefix.size()) != kPrefix) return fail("unknown API key ciphertext format");
  auto blob = base64_decode(trim_ascii(text.substr(kPrefix.size())));
  if (!blob) return fail("base64: " + blob.error());
  if (blob->size() < kNonce) return fail("ciphertext too short");

  LU_ASSIGN_OR_RETURN(auto key, load_or_create_master_key(dir));
  // With 27 bytes the unsigned body_len below would wrap around; 28 bytes is the least and means
  // an empty plaintext.
  if (blob->size() < kNonce + kTag) return fail("decrypt: message shorter than the authentication tag");

  const auto* nonce = reinterpret_cast<const unsigned char*>(blob->data());
  const auto* body = nonce + kNonce;
  std::size_t body_len = blob->size() - kNonce - kTag;
  auto* tag = const_cast<unsigned char*>(body + body_len);

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return fail("decrypt: " + openssl_error("out of memory"));
  std::string plain(body_len, '\0');
  int len = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, body,
                        static_cast<int>(body_len)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag) != 1) {
    OPENSSL_cleanse(key.data(), key.size());
    return fail("decrypt: " + openssl_error("cipher failure"));
  }
  int final_len = 0;
  int ok = EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &final_len);
  // Wiped before `ok` is looked at, so that success and a failed tag check are both covered.
  OPENSSL_cleanse(key.data(), key.size());
  if (ok != 1) {
    // The update has already written decrypted bytes that turned out unauthenticated, so they are
    // wiped and not returned.
    OPENSSL_cleanse(plain.data(), plain.size());
    return fail("decrypt: " + openssl_error("authentication failed (wrong key or altered text)"));
  }
  if (auto utf = check_utf8(plain); !utf) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return fail("utf8: " + utf.error());
  }
  return plain;
}

}  // namespace lumora::crypto

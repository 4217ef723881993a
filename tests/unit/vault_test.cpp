/*
 * Checks how API keys are encrypted with a master key file in the data directory, and how the
 * failures are told apart. Encrypting and decrypting share that file and nothing else here, so
 * each vault test has its own directory, and a text can be read only with the key file it was made
 * with. Failures in the prefix, the base64 or the length have their own messages, and "decrypt: "
 * is kept for the cipher step. The last test covers the base64 coding that the stored text is
 * built on.
 */
#include <gtest/gtest.h>
#include "base/base64.h"
#include <sys/stat.h>

#include "crypto/vault.h"
#include "store_test_support.h"

namespace lumora::crypto {
namespace {

using testing::TempDir;

TEST(Vault, RoundTripsAndHasTheDocumentedLength) {
  TempDir dir;
  auto text = encrypt_api_key("abc", dir.path());
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text->rfind("enc:gcm1:", 0), 0u);
  // The 31 bytes are a 12-byte nonce, 3 bytes for "abc" and the 16-byte GCM tag. They fill 11
  // groups of 4 characters, which gives 44, and the prefix of 9 makes 53.
  EXPECT_EQ(text->size(), 53u);  // 9 + 4 * ceil(31 / 3)
  auto again = encrypt_api_key("abc", dir.path());
  ASSERT_TRUE(again.ok());
  EXPECT_NE(*text, *again) << "nonces must differ";
  auto plain = decrypt_api_key(*text, dir.path());
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(*plain, "abc");

  struct stat st{};
  ASSERT_EQ(::stat((dir.path() / ".lu_master_key").c_str(), &st), 0);
  // Only the owner may read or write the key file.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(st.st_size, 32);
}

TEST(Vault, DecryptFailures) {
  TempDir dir;
  auto good = encrypt_api_key("sk-test-123", dir.path());
  ASSERT_TRUE(good.ok());
  std::string altered = *good;
  // Position 20 lies behind the 9-character prefix, within the encoded nonce. Swapping one valid
  // letter for another keeps the base64 and the length correct, so only the authentication can
  // fail.
  altered[20] = altered[20] == 'A' ? 'B' : 'A';
  // With 11 bytes there is not even a full nonce. Both 12 and 27 pass the length check, yet 27
  // leaves 15 bytes after the nonce, one short of a tag, so they fail in the cipher step.
  struct Case {
    std::string text;
    std::string expected_prefix;
  } cases[] = {
      {" " + *good, "unknown API key ciphertext format"},
      {"ENC:gcm1:" + good->substr(9), "unknown API key ciphertext format"},
      {"enc:gcm1:" + base64_encode(std::string(11, 'n')), "ciphertext too short"},
      {"enc:gcm1:" + base64_encode(std::string(12, 'n')), "decrypt: "},
      {"enc:gcm1:" + base64_encode(std::string(27, 'n')), "decrypt: "},
      {"enc:gcm1:abc", "base64: "},
      {"enc:gcm1:QQ=", "base64: "},
      {"enc:gcm1:QR==", "base64: "},  // non-canonical trailing bits
      {altered, "decrypt: "},
  };
  for (const auto& c : cases) {
    auto r = decrypt_api_key(c.text, dir.path());
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().rfind(c.expected_prefix, 0), 0u) << c.text << " -> " << r.error();
    if (c.expected_prefix != "decrypt: ") {
      EXPECT_EQ(r.error().find("decrypt"), std::string::npos);
    }
  }
  // Blanks and line ends after the text are ignored, while a leading space is refused above as an
  // unknown format.
  auto trailing = decrypt_api_key(*good + " \n", dir.path());
  ASSERT_TRUE(trailing.ok()) << trailing.error();
  EXPECT_EQ(*trailing, "sk-test-123");
}

TEST(Vault, WrongKeyFileLengthFailsAndIsNotReplaced) {
  // One byte either side of the required 32, so neither cutting nor padding the key can go
  // unnoticed.
  for (std::size_t len : {31u, 33u}) {
    TempDir dir;
    auto key_path = dir.path() / ".lu_master_key";
    std::string content(len, 'k');
    { std::ofstream(key_path, std::ios::binary) << content; }
    auto enc = encrypt_api_key("abc", dir.path());
    ASSERT_FALSE(enc.ok());
    EXPECT_EQ(enc.error(), "invalid master key file length");
    // 40 bytes are enough for nonce and tag, so the length of the text cannot be the cause of the
    // refusal.
    auto dec = decrypt_api_key("enc:gcm1:" + base64_encode(std::string(40, 'x')), dir.path());
    ASSERT_FALSE(dec.ok());
    EXPECT_EQ(dec.error(), "invalid master key file length");
    // The file must stay as it was: writing a new key over it would make texts encrypted earlier
    // unreadable for good.
    EXPECT_EQ(testing::slurp(key_path), content) << len;
  }
}

TEST(Vault, NewKeyFileMakesOlderKeysUndecryptable) {
  TempDir dir;
  auto text = encrypt_api_key("abc", dir.path());
  ASSERT_TRUE(text.ok());
  std::filesystem::remove(dir.path() / ".lu_master_key");
  auto r = decrypt_api_key(*text, dir.path());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("decrypt: ", 0), 0u);
  // Decrypting without a key file creates a new one and then fails authentication, so a lost key
  // shows up as "decrypt: " and not as a missing file.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / ".lu_master_key"));
}

TEST(Base64, CanonicalRoundTrip) {
  // Lengths 0 to 6 go through each padding twice or more. The last string is built with an
  // explicit length, as it would otherwise end at its leading zero byte.
  for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x10", 3)}) {
    auto decoded = base64_decode(base64_encode(s));
    ASSERT_TRUE(decoded.ok()) << s;
    EXPECT_EQ(*decoded, s);
  }
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
}

}  // namespace
}  // namespace lumora::crypto

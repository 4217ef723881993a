// Credentials kept out of error texts: hostile addresses whose secret values
// match inside "REDACTED", many secrets at once, and the forms a server can
// reflect a key in.

#include "http/redaction.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "provider_http/chat.h"
#include "provider_http/endpoints.h"
#include "provider_test_support.h"

namespace lumora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(RedactSecretsIn, ReplacesEveryValueOnceInTheOriginalText) {
  struct Case {
    std::string text, url, expected;
  } cases[] = {
      {"GET http://h/p?key=abc failed: abc", "http://h/p?key=abc", "GET http://h/p?key=REDACTED failed: REDACTED"},
      // Values made of the letters of "REDACTED" never match inside one.
      {"x R E D A C T y", "http://h/?key=R&token=E&secret=D&api_key=A&k_key=C&password=T",
       "x REDACTED REDACTED REDACTED REDACTED REDACTED REDACTED y"},
      {"REDACTED", "http://h/?key=E&token=D", "RREDACTEDREDACTEDACTREDACTEDREDACTED"},
      // Overlapping values become one span; touching ones stay two.
      {"abcd", "http://h/?key=abc&token=bcd", "REDACTED"},
      {"abab", "http://h/?key=ab", "REDACTEDREDACTED"},
      {"u:pw@h and u:pw", "http://u:pw@h/x", "REDACTED@h and REDACTED"},
      {"nothing here", "http://h/p?q=1&key=", "nothing here"},
  };
  for (const auto& c : cases) EXPECT_EQ(http::redact_secrets_in(c.text, c.url), c.expected) << c.url;
}

// A thousand credential-like values, half of them letters of "REDACTED":
// replacing them one after another grew the text without bound.
// One rule names credentials for URLs, request headers and query values alike.
TEST(CredentialName, TheSameNamesCountInUrlsAndRequests) {
  const struct {
    const char* name;
    bool credential;
  } cases[] = {
      {"key", true},     {"KEY", true},          {"api_key", true},  {"x-goog-api-key", true}, {"sig", true},
      {"signature", true}, {"auth", true},       {"Auth", true},     {"access_token", true},   {"client_secret", true},
      {"password", true}, {"x-api-key", true},   {"q", false},       {"author", false},        {"signal", false},
      {"page", false},   {"keyword", false},     {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::credential_name(c.name), c.credential) << c.name;
    const std::string url = std::string("http://h/p?") + c.name + "=s3cr3t-value";
    const std::string expected_url = std::string("http://h/p?") + c.name + (c.credential ? "=REDACTED" : "=s3cr3t-value");
    EXPECT_EQ(http::redact_secrets_in(url, url), expected_url) << c.name;
    http::Request request{"GET", url, {{c.name, "header-value"}}, {}};
    const auto found = http::request_credentials(request);
    const bool header_found = std::find(found.begin(), found.end(), "header-value") != found.end();
    const bool query_found = std::find(found.begin(), found.end(), "s3cr3t-value") != found.end();
    EXPECT_EQ(header_found, c.credential && *c.name) << c.name;
    EXPECT_EQ(query_found, c.credential) << c.name;
  }
}

TEST(RedactSecretsIn, AThousandValuesAreRedactedInOnePass) {
  const std::string letters = "REDACT";
  std::string url = "http://h/p?";
  std::string text = "error: ";
  std::string expected = "error: ";
  for (int i = 0; i < 1000; ++i) {
    const std::string value = i % 2 ? std::string(1, letters[i % letters.size()]) : "v" + std::to_string(i) + "x";
    url += (i ? "&" : "") + std::string("k") + std::to_string(i) + "_token=" + value;
    text += value + " ";
    expected += "REDACTED ";
  }
  EXPECT_EQ(http::redact_secrets_in(text, url), expected);
  const std::string quoted = "error sending request for url (" + url + ")";
  const std::string cleaned = http::redact_secrets_in(quoted, url);
  EXPECT_EQ(cleaned, "error sending request for url (" + http::redact_url(url) + ")");
}

// Base64 of `key` at byte offset `offset` inside a longer text: the
// characters that depend on the key alone.
std::string base64_inside(const std::string& key, std::size_t offset) {
  const std::string encoded = base64_encode(std::string(offset, 'x') + key + "yy");
  const std::size_t first = (8 * offset + 5) / 6, stop = 8 * (offset + key.size()) / 6;
  return encoded.substr(first, stop - first);
}

std::string json_u_escaped(const std::string& key, bool every_character) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    if (every_character || i == 0) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += key[i];
    }
  }
  return out;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Every form the key could still be read in from a text.
std::vector<std::string> readable_forms(const std::string& key) {
  std::vector<std::string> forms = {key, lower(key), upper(key), json_u_escaped(key, true)};
  for (std::size_t offset = 0; offset < 3; ++offset) forms.push_back(base64_inside(key, offset));
  return forms;
}

TEST(RedactCredentials, CatchesEveryFormAProviderEchoesAKeyIn) {
  const std::string key = "sk-Live/Key+42_abcdef";
  const std::string b64 = base64_encode(key);
  std::string url_b64 = b64;
  for (char& c : url_b64) c = c == '+' ? '-' : c == '/' ? '_' : c;
  struct Case {
    const char* form;
    std::string text;
  } cases[] = {
      {"literal", "invalid key " + key},
      {"lower-cased", R"({"error":"invalid key )" + lower(key) + "\"}"},
      {"upper-cased", "KEY " + upper(key) + " REJECTED"},
      {"JSON \\u, first character", R"({"error":"invalid key )" + json_u_escaped(key, false) + "\"}"},
      {"JSON \\u, every character", R"({"key":")" + json_u_escaped(key, true) + "\"}"},
      {"JSON \\u, upper-case hex", R"({"key":"\u0053\u004B)" + key.substr(2) + "\"}"},
      {"JSON \\/ escapes", R"({"key":"sk-Live\/Key+42_abcdef"})"},
      {"percent-encoded", "GET /v1?key=sk-Live%2FKey%2B42_abcdef"},
      {"percent-encoded, lower-case hex", "GET /v1?key=sk%2dLive%2fKey%2b42_abcdef"},
      {"percent-encoded and lower-cased", "GET /v1?key=sk-live%2fkey%2b42_abcdef"},
      {"Base64", "echo: " + b64},
      {"Base64, URL alphabet", "echo: " + url_b64},
      {"Base64 at offset 1", "Authorization: Basic " + base64_encode(":" + key)},
      {"Base64 at offset 2", "Authorization: Basic " + base64_encode("u:" + key)},
      {"Base64 of the header", "dump=" + base64_encode("Authorization: Bearer " + key + "\r\n")},
      {"Base64, JSON-escaped", R"({"dump":")" + [&] {
         std::string out;
         for (char c : b64) out += c == '/' ? std::string("\\/") : std::string(1, c);
         return out;
       }() + "\"}"},
  };
  for (const auto& c : cases) {
    const std::string out = http::redact_credentials(c.text, {key});
    EXPECT_THAT(out, HasSubstr("REDACTED")) << c.form << ": " << out;
    for (const auto& form : readable_forms(key)) EXPECT_THAT(out, Not(HasSubstr(form))) << c.form << ": " << out;
    EXPECT_THAT(lower(out), Not(HasSubstr(lower(key)))) << c.form << ": " << out;
  }
}

TEST(RedactCredentials, KeepsWhatIsNotTheKey) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {R"({"error":"bad key \u0073k-abc123 here"})", R"({"error":"bad key REDACTED here"})"},
      {"a SK-ABC123 b sk%2Dabc123 c", "a REDACTED b REDACTED c"},
      {R"(\u00zz sk-abc12 % \uD800 \)", R"(\u00zz sk-abc12 % \uD800 \)"},
      {"short", "short"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(http::redact_credentials(c.text, {"sk-abc123"}), c.expected) << c.text;
}

TEST(RedactCredentials, AThousandCredentialsInALargeText) {
  std::vector<std::string> keys;
  std::string text, expected;
  for (int i = 0; i < 1000; ++i) {
    keys.push_back("sk-" + std::to_string(i * 7919) + "-key");
    text += "[" + (i % 3 ? keys.back() : lower(json_u_escaped(keys.back(), true))) + "]";
    expected += "[REDACTED]";
  }
  EXPECT_EQ(http::redact_credentials(text, keys), expected);
}

// The whole road: a provider reflects the key in its error page, or sends
// the request on to an address holding the key in its path; the error text
// the command answers carries it in no form.
TEST_F(FakeProviderTest, ProviderErrorsCarryTheKeyInNoForm) {
  const std::string key = "sk-Echo/Key+77_abcdef";
  const std::string b64 = base64_encode(key);
  struct Kind {
    const char* kind;
    const char* model;
    const char* path;
  } kinds[] = {{"openai", "gpt", "/oa/v1/chat/completions"},
               {"anthropic", "claude", "/an/v1/messages"},
               {"google", "gm", "/gm/v1beta/models/gm:generateContent"},
               {"cohere", "command", "/co/v2/chat"},
               {"fal", "fal-ai/flux/dev", "/fal-run/fal-ai/flux/dev"}};
  struct Echo {
    const char* form;
    std::string body;      // the error page, or
    std::string location;  // where the reply sends the request on
  } echoes[] = {
      {"JSON \\u-escaped", R"({"error":{"message":"Incorrect API key: )" + json_u_escaped(key, false) + "\"}}", ""},
      {"all JSON \\u-escaped", R"({"error":")" + json_u_escaped(key, true) + "\"}", ""},
      {"lower-cased", "invalid api key " + lower(key), ""},
      {"upper-cased", "INVALID API KEY " + upper(key), ""},
      {"Base64", R"({"debug":")" + b64 + "\"}", ""},
      {"Base64 in a header dump", "headers=" + base64_encode("authorization: Bearer " + key), ""},
      {"percent-encoded, lower-case hex", "key=sk-Echo%2fKey%2b77_abcdef", ""},
      {"JSON \\/ escaped", R"({"key":"sk-Echo\/Key+77_abcdef"})", ""},
      {"Location path", "", "http://127.0.0.1:1/v1/" + key + "/chat"},
      {"Location path, lower-cased", "", "http://127.0.0.1:1/" + lower(key)},
      {"Location path, percent-encoded", "", "http://127.0.0.1:1/k/" + percent_encode(key)},
      {"Location path, Base64", "", "http://127.0.0.1:1/k/" + b64},
      {"Location with a refused scheme", "", "ftp://127.0.0.1:1/" + key},
      {"Location with user info", "", "http://" + lower(key).substr(0, 7) + ":" + key + "@127.0.0.1:1/"},
  };
  int cases = 0;
  for (const auto& echo : echoes) {
    for (const auto& k : kinds) {
      fake().reset();
      fakes::Script s;
      s.path = k.path;
      s.status = echo.location.empty() ? 401 : 307;
      s.body = echo.body;
      s.redirect = echo.location;
      fake().script(s);
      provider_http::ChatInput in{k.model, json::parse(R"([{"role":"user","content":"hi"}])"), json::object()};
      auto chat = provider_http::chat_for_kind(client(), settings(), k.kind, in, key);
      ASSERT_FALSE(chat.ok()) << echo.form << " / " << k.kind;
      const std::string& m = chat.error();
      if (!echo.body.empty()) EXPECT_THAT(m, HasSubstr("REDACTED")) << echo.form << " / " << k.kind << ": " << m;
      for (const auto& form : readable_forms(key))
        EXPECT_THAT(m, Not(HasSubstr(form))) << echo.form << " / " << k.kind << ": " << m;
      EXPECT_THAT(lower(m), Not(HasSubstr(lower(key)))) << echo.form << " / " << k.kind << ": " << m;
      ++cases;
    }
  }
  EXPECT_EQ(cases, 70);
}

TEST(RequestCredentials, NamesHeaderAndQueryCredentials) {
  http::Request r;
  r.url = "http://h/p?key=a%2Fb&x=1&token=t#frag";
  r.headers = {{"Authorization", "Bearer sk-1"}, {"X-Api-Key", "sk-2"}, {"Accept", "text/plain"}};
  EXPECT_THAT(http::request_credentials(r),
              ::testing::UnorderedElementsAre("Bearer sk-1", "sk-1", "sk-2", "a%2Fb", "a/b", "t", "t"));
}

TEST(RequestCredentials, EveryCookieValueIsACredential) {
  http::Request r;
  r.url = "http://h/p";
  r.headers = {{"Cookie", "accessToken=at-1; refreshToken= rt-2 ;theme=dark"}, {"Accept", "text/plain"}};
  EXPECT_THAT(http::request_credentials(r), ::testing::UnorderedElementsAre("at-1", "rt-2", "dark"));
}

}  // namespace
}  // namespace lumora::testing

// The page's policy names the cloud service's origin and nothing more.

#include <gtest/gtest.h>

#include "shell/page_policy.h"

namespace lumora::shell {
namespace {

TEST(PagePolicy, CloudOriginOfTheBase) {
  // Each pair is a base address and the origin expected from it. The path is dropped, the port is
  // kept and letters become lower case. An empty origin stands for a refusal, as with user data, a
  // space or semicolon that could add to the policy, or a port that is not a number.
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.kestrune.com/v1/lumora", "https://api.kestrune.com"},
      {"HTTPS://API.Kestrune.com:8443/v1/lumora", "https://api.kestrune.com:8443"},
      {"http://127.0.0.1:40123/cloud/v1/lumora", "http://127.0.0.1:40123"},
      {"http://[::1]:9000/v1/lumora", "http://[::1]:9000"},
      {"", ""},
      {"ftp://host/v1", ""},
      {"https://user:pw@host/v1", ""},
      {"https://host;script-src *", ""},
      {"https://host 'unsafe-inline'/x", ""},
      {"https://host:80a/x", ""},
      {"https:///v1", ""},
  };
  for (const auto& [base, origin] : cases) EXPECT_EQ(cloud_origin(base), origin) << base;
}

// Several directives hold 'self', so an origin added to the wrong one shows up in the comparison.
// An empty origin, or a page without a policy, must leave the text as it was.
TEST(PagePolicy, OriginGoesIntoConnectSrcOnly) {
  const std::string html =
      R"(<meta content="default-src 'self'; img-src 'self'; connect-src 'self'; object-src 'none'">)";
  EXPECT_EQ(index_page_with_origin(html, "http://127.0.0.1:9"),
            R"(<meta content="default-src 'self'; img-src 'self'; connect-src 'self' http://127.0.0.1:9; object-src 'none'">)");
  EXPECT_EQ(index_page_with_origin(html, ""), html);
  EXPECT_EQ(index_page_with_origin("<p>no policy</p>", "https://a.b"), "<p>no policy</p>");
}

}  // namespace
}  // namespace lumora::shell

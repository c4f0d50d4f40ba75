/*
 * Tests the per-launch secret and the check a request must pass. make_secret yields lowercase hex,
 * and secrets_equal compares whole values. head_facts takes a raw request head and pulls out the
 * method, Host, Origin, the secret header and the s query parameter as RequestFacts. check_request
 * weighs those facts against the secret and the port and names the test that failed.
 */
#include "shell/request_guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "shell/secret.h"

namespace shell {
namespace {

// Eight secrets are drawn: each must be 64 hex digits, and all eight must differ, since a repeat
// would shrink the set.
TEST(ShellSecretTest, Is256RandomBitsInHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    std::string secret = make_secret();
    ASSERT_EQ(secret.size(), 64u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos) << secret;
    seen.insert(secret);
  }
  EXPECT_EQ(seen.size(), 8u);
}

// A difference in the first or last character, a shorter value, or an empty one all count as
// unequal.
TEST(ShellSecretTest, ComparesWholeValues) {
  EXPECT_TRUE(secrets_equal("abc123", "abc123"));
  EXPECT_FALSE(secrets_equal("abc123", "abc124"));
  EXPECT_FALSE(secrets_equal("abc123", "bbc123"));
  EXPECT_FALSE(secrets_equal("abc123", "abc12"));
  EXPECT_FALSE(secrets_equal("abc123", ""));
}

TEST(ShellRequestGuardTest, AllowsOnlyLoopbackRequestsWithTheSecret) {
  const std::string secret(64, 'a');
  const std::string wrong = std::string(63, 'a') + "b";
  constexpr uint16_t kPort = 61234;
  struct Case {
    const char* label;
    RequestFacts facts;
    Verdict want;
  };
  // Each fact list reads method, Host, Origin, secret header, secret query parameter, where {} is
  // absent; when a header is present, its secret decides even if the query holds the right one.
  const Case cases[] = {
      {"post from the page", {"POST", "127.0.0.1:61234", "http://127.0.0.1:61234", secret, {}},
       Verdict::kAllowed},
      {"localhost form", {"POST", "localhost:61234", "http://localhost:61234", secret, {}},
       Verdict::kAllowed},
      {"page load by query", {"GET", "127.0.0.1:61234", {}, {}, secret}, Verdict::kAllowed},
      {"event source by query", {"GET", "localhost:61234", "http://localhost:61234", {}, secret},
       Verdict::kAllowed},
      {"no secret", {"GET", "127.0.0.1:61234", {}, {}, {}}, Verdict::kWrongSecret},
      {"wrong secret", {"POST", "127.0.0.1:61234", "http://127.0.0.1:61234", wrong, {}},
       Verdict::kWrongSecret},
      {"wrong header beats right query", {"GET", "127.0.0.1:61234", {}, wrong, secret},
       Verdict::kWrongSecret},
      {"empty secret", {"GET", "127.0.0.1:61234", {}, "", {}}, Verdict::kWrongSecret},
      {"no host", {"GET", {}, {}, secret, {}}, Verdict::kWrongHost},
      {"rebound name", {"GET", "evil.example:61234", {}, secret, {}}, Verdict::kWrongHost},
      {"other port", {"GET", "127.0.0.1:61235", {}, secret, {}}, Verdict::kWrongHost},
      {"no port", {"GET", "127.0.0.1", {}, secret, {}}, Verdict::kWrongHost},
      {"longer port", {"GET", "127.0.0.1:612345", {}, secret, {}}, Verdict::kWrongHost},
      {"name prefix", {"GET", "localhost.evil.example:61234", {}, secret, {}}, Verdict::kWrongHost},
      {"other address", {"GET", "127.0.0.2:61234", {}, secret, {}}, Verdict::kWrongHost},
      {"post without origin", {"POST", "127.0.0.1:61234", {}, secret, {}}, Verdict::kWrongOrigin},
      {"foreign origin", {"POST", "127.0.0.1:61234", "http://evil.example", secret, {}},
       Verdict::kWrongOrigin},
      {"https origin", {"POST", "127.0.0.1:61234", "https://127.0.0.1:61234", secret, {}},
       Verdict::kWrongOrigin},
      {"origin of another port", {"POST", "127.0.0.1:61234", "http://127.0.0.1:8080", secret, {}},
       Verdict::kWrongOrigin},
      {"null origin", {"POST", "127.0.0.1:61234", "null", secret, {}}, Verdict::kWrongOrigin},
      {"put needs origin too", {"PUT", "127.0.0.1:61234", {}, secret, {}}, Verdict::kWrongOrigin},
  };
  // Every case is checked against the same 64-digit secret and port 61234.
  for (const Case& c : cases) {
    EXPECT_EQ(check_request(c.facts, secret, kPort), c.want) << c.label;
  }
}

// The facts of a head as it arrives: header names in any letter case, the first of each header,
// values without surrounding blanks, the secret from the query; a head that is none gives
// nothing to allow.
TEST(ShellRequestGuardTest, HeadFactsComeFromTheWholeHead) {
  using V = std::optional<std::string_view>;
  // An empty optional means the head did not carry that fact at all.
  struct Case {
    std::string_view head;
    std::string_view method;
    V host, origin, secret_header, secret_param;
  };
  // In these heads, blanks and tabs around values are trimmed, the first Host wins over HOST, the
  // first s in "?a=1&s=abc&s=def#x" gives abc, and as=abc is not s. A line without a colon is
  // passed over, and a request line with no blank gives an empty method.
  const Case cases[] = {
      {"POST /invoke/ping HTTP/1.1\r\nHost: 127.0.0.1:9\r\norigin:  http://127.0.0.1:9 \r\n"
       "x-seekwell-secret:\tabc\r\n\r\n",
       "POST", "127.0.0.1:9", "http://127.0.0.1:9", "abc", std::nullopt},
      {"GET /index.html?a=1&s=abc&s=def#x HTTP/1.1\r\nHost: one\r\nHOST: two\r\n\r\n", "GET", "one",
       std::nullopt, std::nullopt, "abc"},
      {"GET /index.html?as=abc HTTP/1.1\r\nX-Filler\r\n\r\n", "GET", std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"GET\r\n\r\n", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const RequestFacts facts = head_facts(c.head);
    EXPECT_EQ(facts.method, c.method) << c.head;
    EXPECT_EQ(facts.host, c.host) << c.head;
    EXPECT_EQ(facts.origin, c.origin) << c.head;
    EXPECT_EQ(facts.secret_header, c.secret_header) << c.head;
    EXPECT_EQ(facts.secret_param, c.secret_param) << c.head;
  }
}

}  // namespace
}  // namespace shell

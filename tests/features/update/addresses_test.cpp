// Which addresses the updater fetches, the filled-in endpoints and the processor words.
#include "features/update/addresses.h"

#include <gtest/gtest.h>

namespace update {
namespace {

// The scheme matches in any case. Plain http passes only for a loopback host, meaning 127.x.x.x,
// localhost or [::1], with or without a port.
TEST(Addresses, HttpsEverywhereAndPlainHttpOnlyToLoopback) {
  for (const char* allowed : {"https://updates.example/updates/latest.json", "HTTPS://updates.example/x",
                              "http://127.0.0.1:8080/latest.json", "http://127.3.4.5/x", "http://localhost:1/x",
                              "http://[::1]:9/x"}) {
    EXPECT_EQ(refuse_address(allowed), std::nullopt) << allowed;
  }
  for (const char* refused : {"http://updates.example/latest.json", "http://127.0.0.1.evil.example/x",
                              "http://127.0.0.1@evil.example/x", "http://localhost.evil.example/x",
                              "http://128.0.0.1/x", "ftp://127.0.0.1/x", "file:///tmp/x"}) {
    EXPECT_EQ(refuse_address(refused), "must use https: " + std::string(refused)) << refused;
  }
  // Text with no scheme gets its own message rather than the https one.
  EXPECT_EQ(refuse_address("updates.example/latest.json"), "not a valid address: updates.example/latest.json");
}

// Each {{target}} and {{arch}} is replaced wherever it occurs, and a template without placeholders
// is returned unchanged.
TEST(Addresses, EndpointGetsPlatformAndArchitecture) {
  EXPECT_EQ(fill_endpoint("https://u.example/updates/latest-{{target}}-{{arch}}.json", "linux", "x86_64"),
            "https://u.example/updates/latest-linux-x86_64.json");
  EXPECT_EQ(fill_endpoint("https://u.example/updates/latest.json", "linux", "x86_64"),
            "https://u.example/updates/latest.json");
  EXPECT_EQ(fill_endpoint("https://u.example/{{arch}}/{{arch}}", "linux", "aarch64"),
            "https://u.example/aarch64/aarch64");
}

// Machine names map to the feed's words: arm64 to aarch64, armv7l and armv8l to armv7, and i386
// and i586 to i686. The others pass through unchanged.
TEST(Addresses, ProcessorWordsOfTheFeed) {
  struct Case {
    const char* machine;
    const char* word;
  } cases[] = {{"x86_64", "x86_64"}, {"aarch64", "aarch64"}, {"arm64", "aarch64"}, {"armv7l", "armv7"},
               {"armv8l", "armv7"},  {"i686", "i686"},       {"i386", "i686"},     {"i586", "i686"},
               {"riscv64", "riscv64"}};
  for (const Case& c : cases) EXPECT_EQ(feed_arch(c.machine), c.word) << c.machine;
  // This reads the running machine, so the test only checks that the result is not empty.
  EXPECT_FALSE(machine_arch().empty());
}

}  // namespace
}  // namespace update

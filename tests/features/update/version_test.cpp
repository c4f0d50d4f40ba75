// Version order as Semantic Versioning defines it, and the texts that are not versions.
#include "features/update/version.h"

#include <gtest/gtest.h>

#include <vector>

namespace update {
namespace {

// On a parse failure this records a test failure and returns a default Version, so the loops below
// run on.
Version v(const char* text) {
  std::optional<Version> version = parse_version(text);
  EXPECT_TRUE(version.has_value()) << text;
  return version.value_or(Version{});
}

TEST(Version, OrdersAsSemanticVersioning) {
  // Each is older than the next.
  const std::vector<const char*> ascending = {
      "0.9.9",         "0.9.31-alpha",  "0.9.31-alpha.1", "0.9.31-alpha.beta", "0.9.31-beta", "0.9.31-beta.2",
      "0.9.31-beta.11", "0.9.31-rc.1",  "0.9.31",         "0.9.32",            "0.10.0",      "1.0.0",
      "1.0.10",        "2.0.0-0",       "2.0.0-0.a",      "2.0.0-1",           "2.0.0-A",     "2.0.0-a",
      "2.0.0",         "18446744073709551615.0.0",
  };
  // Checks each neighbouring pair in both directions. For example, beta.2 before beta.11 needs
  // numeric identifiers compared as numbers, and "A" before "a" needs ASCII order.
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_TRUE(compare(v(ascending[i]), v(ascending[i + 1])) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare(v(ascending[i + 1]), v(ascending[i])) > 0) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(Version, BuildMetadataAndALeadingVDoNotCount) {
  // Build metadata is ignored when comparing but kept in text, as the next checks show.
  EXPECT_TRUE(compare(v("0.9.31+build.7"), v("0.9.31")) == 0);
  EXPECT_TRUE(compare(v("v0.9.31"), v("0.9.31")) == 0);
  // The leading "v" is dropped from text; "+b" stays.
  EXPECT_EQ(v("v1.2.3-rc.1+b").text, "1.2.3-rc.1+b");
}

TEST(Version, RefusesWhatIsNotAVersion) {
  // "18446744073709551616" is one above the largest 64-bit unsigned value, which the ascending
  // list accepts.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-01",
                           "1.2.3-a..b", "1.2.3+", "1.2.3+a+b", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "a.b.c", "-1.2.3",
                           "18446744073709551616.0.0", "V1.2.3", "vv1.2.3"}) {
    // The quotes make the empty and space-padded inputs visible in the failure message.
    EXPECT_FALSE(parse_version(text).has_value()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace update

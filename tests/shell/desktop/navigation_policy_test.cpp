#include "shell/desktop/navigation_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(NavigationPolicy, OnlyTheApplicationPagesLoad) {
  const std::vector<std::string> pages{"http://127.0.0.1:61000/index.html?s=abc",
                                       "http://127.0.0.1:61000/spotlight.html?s=abc"};
  const struct {
    const char* uri;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:61000/index.html?s=abc", true},
      {"http://127.0.0.1:61000/spotlight.html?s=abc", true},
      {"http://127.0.0.1:61000/index.html?s=abc#duplicates", true},
      {"http://127.0.0.1:61000/index.html", false},            // without the secret
      {"http://127.0.0.1:61000/index.html?s=abd", false},      // another secret
      {"http://127.0.0.1:61001/index.html?s=abc", false},      // another server
      {"http://localhost:61000/index.html?s=abc", false},
      {"http://127.0.0.1:61000/events?s=abc", false},
      {"http://127.0.0.1:61000/index.html?s=abc&x=1", false},
      {"file:///home/ann/report.pdf", false},                  // a dropped file
      {"https://example.com/", false},                         // a link
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop::is_application_page(c.uri, pages), c.allowed) << c.uri;
}

}  // namespace

#include "core/text/size_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(SizeText, Table) {
  constexpr uint64_t kKiB = 1024, kTiB = kKiB * kKiB * kKiB * kKiB;
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0.0 B"},
      {512, "512.0 B"},
      {1023, "1023.0 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {kKiB * kKiB - 1, "1024.0 KB"},  // the quotient is below 1024 before it is rounded
      {kKiB * kKiB, "1.0 MB"},
      {5 * kKiB * kKiB * kKiB / 2, "2.5 GB"},
      {kTiB, "1.0 TB"},
      {kTiB * kKiB, "1024.0 TB"},
      {std::numeric_limits<uint64_t>::max(), "16777216.0 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(text::size_text(bytes), text) << bytes;
}

}  // namespace

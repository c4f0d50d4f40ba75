#include "base/helper_process.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>

#include "support/text_file.h"

namespace {

// The soft limit of the address space that /proc/PID/limits shows.
std::string address_space_line(pid_t pid) {
  const std::string limits = testing_support::read_text("/proc/" + std::to_string(pid) + "/limits");
  const size_t at = limits.find("Max address space");
  return at == std::string::npos ? "" : limits.substr(at, limits.find('\n', at) - at);
}

// The child's bounds are moved and read from this process, and are gone with the child.
TEST(HelperProcess, ItsBoundsAreSetAndReadFromOutside) {
  std::optional<platform::HelperProcess> cat = platform::HelperProcess::start("/bin/cat", {});
  ASSERT_TRUE(cat);  // reads its end of the socket until this one closes
  const std::optional<uint64_t> space = cat->address_space();
  ASSERT_TRUE(space);
  EXPECT_GT(*space, uint64_t(0));
  EXPECT_TRUE(cat->processor_seconds());

  const uint64_t bound = *space + (uint64_t(64) << 20);
  ASSERT_TRUE(cat->set_soft_limit(RLIMIT_AS, bound));
  EXPECT_NE(address_space_line(cat->pid()).find(" " + std::to_string(bound) + " "), std::string::npos)
      << address_space_line(cat->pid());

  cat->kill();
  EXPECT_FALSE(cat->set_soft_limit(RLIMIT_AS, bound));
  EXPECT_EQ(cat->address_space(), std::nullopt);
  EXPECT_EQ(cat->processor_seconds(), std::nullopt);
}

}  // namespace

#include "base/memory_limits.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

using memory_budget::MemoryLimits;
constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kGiB = uint64_t(1) << 30;

TEST(MemoryBudgetFigure, AQuarterOfTheSmallestBoundAndAtMostFourGiB) {
  const struct {
    const char* name;
    MemoryLimits limits;
    uint64_t budget;
  } cases[] = {
      {"an 8 GB laptop", {8 * kGiB, {}, {}, {}}, 2 * kGiB},
      {"a large machine", {64 * kGiB, {}, {}, {}}, 4 * kGiB},
      {"a cgroup's limit", {64 * kGiB, {}, {}, 1 * kGiB}, 256 * kMiB},
      {"the address space", {64 * kGiB, 2 * kGiB, {}, 8 * kGiB}, 512 * kMiB},
      {"the data segment", {64 * kGiB, 2 * kGiB, 400 * kMiB, {}}, 100 * kMiB},
  };
  for (const auto& c : cases) EXPECT_EQ(memory_budget::budget_bytes(c.limits), c.budget) << c.name;
}

class CgroupLimit : public ::testing::Test {
 protected:
  // Writes `text` at `relative` below the fake /sys/fs/cgroup.
  void limit_file(const std::string& relative, const std::string& text) {
    const std::filesystem::path file = dir_.sub("sys/" + relative);
    std::filesystem::create_directories(file.parent_path());
    testing_support::write_text(file, text);
  }
  std::optional<uint64_t> limit_for(const std::string& own_cgroups) {
    testing_support::write_text(dir_.sub("cgroup"), own_cgroups);
    return memory_budget::cgroup_memory_limit({dir_.sub("cgroup"), dir_.sub("sys")});
  }
  TempDir dir_;
};

// On v2 each folder on the way up counts, memory.high as well as memory.max, and "max" is none.
TEST_F(CgroupLimit, TheSmallestOnTheWayUpOfVersionTwo) {
  limit_file("user.slice/app.scope/memory.max", "max\n");
  limit_file("user.slice/app.scope/memory.high", "max\n");
  limit_file("user.slice/memory.max", "3221225472\n");
  limit_file("user.slice/memory.high", "2147483648\n");
  EXPECT_EQ(limit_for("0::/user.slice/app.scope\n"), 2 * kGiB);
  limit_file("user.slice/app.scope/memory.max", "1073741824\n");
  EXPECT_EQ(limit_for("0::/user.slice/app.scope\n"), 1 * kGiB);
}

TEST_F(CgroupLimit, VersionOneMemoryHierarchyAndTheUnifiedOneBesideIt) {
  limit_file("memory/box/memory.limit_in_bytes", "9223372036854771712\n");
  limit_file("memory/box/memory.soft_limit_in_bytes", "805306368\n");
  limit_file("unified/box/memory.max", "max\n");
  EXPECT_EQ(limit_for("4:memory:/box\n3:cpu,cpuacct:/box\n0::/box\n"), 768 * kMiB);
  // Controllers listed together with memory are the same hierarchy.
  EXPECT_EQ(limit_for("4:cpu,memory:/box\n"), 768 * kMiB);
  // Another controller's hierarchy has no memory limit.
  EXPECT_EQ(limit_for("3:cpu:/box\n"), std::nullopt);
}

// A cgroup path that the mount does not show (the process sees the hierarchy from another cgroup
// namespace) still finds the limit at the mount's own folder.
TEST_F(CgroupLimit, APathTheMountDoesNotShowReachesTheMountsOwnLimit) {
  limit_file("memory.max", "536870912\n");
  EXPECT_EQ(limit_for("0::/elsewhere/deep\n"), 512 * kMiB);
}

TEST_F(CgroupLimit, NoneWhereNothingIsSetOrReadable) {
  EXPECT_EQ(limit_for("0::/\n"), std::nullopt);
  EXPECT_EQ(limit_for("not a cgroup line\n"), std::nullopt);
  limit_file("memory.max", "a lot\n");
  EXPECT_EQ(limit_for("0::/\n"), std::nullopt);
  EXPECT_EQ(memory_budget::cgroup_memory_limit({dir_.sub("missing"), dir_.sub("sys")}), std::nullopt);
}

TEST(MemoryLimits, ThisProcessHasAPhysicalMemoryAndAFigureWithinIt) {
  const MemoryLimits limits = memory_budget::read_memory_limits();
  EXPECT_GT(limits.physical, 0u);
  EXPECT_LE(memory_budget::budget_bytes(limits), limits.physical / 4);
}

}  // namespace

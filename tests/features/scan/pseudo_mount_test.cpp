// A pseudo file system mounted inside a scanned tree: the walk lists its folder and does not
// enter it, and "/" does not cover what lies there - also when it was mounted after the first
// coverage question. Mounting needs the privilege to mount; without it the test is skipped.
#include <fcntl.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/coverage.h"
#include "base/system_areas.h"
#include "core/walk/scan_path.h"
#include "support/index_check.h"
#include "support/temp_dir.h"

namespace {

class PseudoMount : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.sub("tree/proc"));
    std::filesystem::create_directories(dir.sub("tree/plain"));
    (void)platform::index_covers("/", "/home");  // the mount table is read before the mount
    if (::mount("proc", dir.sub("tree/proc").c_str(), "proc", 0, nullptr) != 0) GTEST_SKIP() << "cannot mount";
    mounted = true;
  }
  void TearDown() override {
    if (mounted) ::umount2(dir.sub("tree/proc").c_str(), MNT_DETACH);
  }

  TempDir dir;
  bool mounted = false;
};

TEST_F(PseudoMount, TheWalkAndTheCoverageRuleLeaveItAlike) {
  const std::string point = dir.sub("tree/proc");
  EXPECT_TRUE(platform::is_never_entered_at(AT_FDCWD, point.c_str(), point));
  EXPECT_FALSE(platform::index_covers("/", point));
  EXPECT_FALSE(platform::index_covers("/", point + "/self/status"));
  EXPECT_TRUE(platform::index_covers("/", dir.sub("tree/plain")));

  mft::ScanProgress progress;
  auto scanned = mft::scan_path(dir.sub("tree"), progress);
  ASSERT_TRUE(std::holds_alternative<mft::VolumeIndex>(scanned));
  const mft::VolumeIndex& index = std::get<mft::VolumeIndex>(scanned);
  EXPECT_EQ(index.dirs, 2u);  // "proc" and "plain", nothing from inside the mount
  EXPECT_EQ(index.files, 0u);
  EXPECT_TRUE(testing_support::frn_at(index, point).has_value());
}

TEST(NeverEntered, FixedAreasAndPseudoFileSystems) {
  const struct {
    const char* path;
    bool never;
  } cases[] = {{"/proc", true}, {"/dev", true}, {"/mnt", true}, {"/", false}, {"/usr", false}, {"/no/such", false}};
  for (const auto& c : cases) EXPECT_EQ(platform::is_never_entered_at(AT_FDCWD, c.path, c.path), c.never) << c.path;
}

}  // namespace

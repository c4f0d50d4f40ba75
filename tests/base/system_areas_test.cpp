/*
 * Tests the two checks that keep the program out of system areas. The first matches whole
 * top-level paths exactly. The second recognises pseudo file systems either by type number or by
 * what is mounted at a path.
 */
#include "base/system_areas.h"

#include <fcntl.h>
#include <linux/magic.h>

#include <gtest/gtest.h>

namespace {

TEST(SystemAreas, NeverEnteredUnderRootMatchesWholePathsOnly) {
  for (const char* path : {"/dev", "/proc", "/sys", "/run", "/media", "/mnt"})
    EXPECT_TRUE(platform::is_never_entered_under_root(path)) << path;
  // A trailing slash, a deeper path, a longer or differently cased name, a relative name, or the
  // same name further down all fail, because only the exact path matches.
  for (const char* path : {"/", "/dev/", "/dev/shm", "/devices", "/Dev", "dev", "/home/mnt", "/Volumes"})
    EXPECT_FALSE(platform::is_never_entered_under_root(path)) << path;
}

TEST(SystemAreas, PseudoFileSystemsByType) {
  EXPECT_TRUE(platform::is_pseudo_file_system_type(PROC_SUPER_MAGIC));
  EXPECT_TRUE(platform::is_pseudo_file_system_type(int64_t(int32_t(SELINUX_MAGIC))));  // as a signed word
  EXPECT_FALSE(platform::is_pseudo_file_system_type(TMPFS_MAGIC));
  EXPECT_FALSE(platform::is_pseudo_file_system_type(0xEF53));  // ext4
  EXPECT_TRUE(platform::is_pseudo_file_system_at(AT_FDCWD, "/proc"));
  EXPECT_FALSE(platform::is_pseudo_file_system_at(AT_FDCWD, "/"));
  EXPECT_FALSE(platform::is_pseudo_file_system_at(AT_FDCWD, "/no/such/folder"));
}

}  // namespace

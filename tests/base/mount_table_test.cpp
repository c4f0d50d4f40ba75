#include "base/mount_table.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(MountTableTest, FieldsAroundTheSeparatorWithEscapesDecoded) {
  const std::string_view text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 0:40 / /srv/with\\040space\\134back rw shared:5 master:2 - cifs //nas/My\\040Share rw\n"
      "41 22 0:41 / /mnt/nfs rw - nfs4 server:/export rw,vers=4.2\n"
      "42 22 0:42 / /mnt/no-separator rw\n"
      "43 22 0:43 / /mnt/cut rw - fuse.sshfs\n"
      "short line\n"
      "\n"
      "44 22 0:44 /sub\\040dir /last rw - tmpfs tmpfs rw";
  const MountTable expected = {
      {"/", "ext4", "/dev/sda1", "/", "rw"},
      {"/srv/with space\\back", "cifs", "//nas/My Share", "/", "rw"},
      {"/mnt/nfs", "nfs4", "server:/export", "/", "rw,vers=4.2"},
      {"/mnt/no-separator", "", "", "/", ""},
      {"/mnt/cut", "fuse.sshfs", "", "/", ""},
      {"/last", "tmpfs", "tmpfs", "/sub dir", "rw"},
  };
  EXPECT_EQ(parse_mountinfo(text), expected);
  EXPECT_TRUE(parse_mountinfo("").empty());
}

// A lone "-" before the optional fields end is the mount point or an option, not the separator.
TEST(MountTableTest, ADashMountPointIsNotTheSeparator) {
  EXPECT_EQ(parse_mountinfo("50 22 0:50 / - rw - ext4 /dev/sdb1 rw"), (MountTable{{"-", "ext4", "/dev/sdb1", "/", "rw"}}));
}

// The super-block options stay escaped, so that a "," or ":" inside a value is told from the
// separators; each piece is decoded on its own.
TEST(MountTableTest, OptionsKeptEscapedForTheCallerToSplit) {
  const MountTable mounts =
      parse_mountinfo("60 22 0:60 / /m rw - overlay overlay rw,lowerdir=/a\\054b:/c\\072d,upperdir=/u");
  ASSERT_EQ(mounts.size(), 1u);
  EXPECT_EQ(mounts[0].options, "rw,lowerdir=/a\\054b:/c\\072d,upperdir=/u");
  EXPECT_EQ(decode_field("/a\\054b"), "/a,b");
  EXPECT_EQ(decode_field("/c\\072d"), "/c:d");
}

TEST(MountTableTest, ThisProcessHasAMountTable) {
  const std::optional<std::string> text = read_mountinfo();
  ASSERT_TRUE(text.has_value());
  EXPECT_FALSE(parse_mountinfo(*text).empty());
}

}  // namespace
}  // namespace platform

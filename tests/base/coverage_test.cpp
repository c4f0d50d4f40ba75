#include "base/coverage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(CoverageTest, IndexCovers) {
  const struct {
    const char* root;
    const char* path;
    bool covers;
  } cases[] = {
      {"/Users/ann", "/Users/anna", false},
      {"/Users/ann", "/Users/ann", false},
      {"/Users/ann", "/Users/ann/x", true},
      {"/Users/ann", "/USERS/ANN/x", true},  // neither exists: a spelling that names nothing stands in
      {"/Users/ann", "/Users/ann\\x", false},  // "\" is a byte of the name "ann\x"
      {"/Users/ann\\", "/Users/ann\\/x", true},
      {"/Users/ann\\", "/Users/ann/x", false},
      {"/Users/ann", "/Users", false},
      {"/", "/", false},
      {"/", "/Users", true},
      {"/", "/home/ann", true},
      {"/", "/dev", false},
      {"/", "/dev/disk0", false},
      {"/", "/proc", false},
      {"/", "/sys/kernel", false},
      {"/", "/run/user/1000", false},
      {"/", "/media", false},
      {"/", "/media/usb", false},
      {"/", "/mnt/backup", false},
      {"/", "/devices", true},
      {"/", "/MEDIA/usb", true},  // the system areas compare exactly
      {"/", "/mntx", true},
      {"/", "/Volumes/Data", true},
      {"/mnt", "/mnt/backup", true},  // only "/" leaves them out
  };
  for (const auto& c : cases) EXPECT_EQ(index_covers(c.root, c.path), c.covers) << c.root << " " << c.path;
}

class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* home = ::getenv("HOME")) old_ = home;
    ::setenv("HOME", "/home/ann", 1);
  }
  void TearDown() override {
    if (old_) ::setenv("HOME", old_->c_str(), 1);
    else ::unsetenv("HOME");
  }
  std::optional<std::string> old_;
};

TEST_F(HomeTest, CloudContainersAreUnderHome) {
  EXPECT_EQ(cloud_containers(), (std::array<std::string, 2>{"/home/ann/Library/CloudStorage",
                                                            "/home/ann/Library/Mobile Documents"}));
  ::unsetenv("HOME");
  EXPECT_EQ(cloud_containers()[0], "/Library/CloudStorage");
}

TEST_F(HomeTest, UnderCloudProvider) {
  const std::pair<const char*, bool> cases[] = {
      {"/home/ann/Library/CloudStorage", false},
      {"/home/ann/Library/CloudStorage/Provider/x", true},
      {"/home/ann/Library/Mobile Documents/com~apple~CloudDocs", true},
      {"/home/ann/library/cloudstorage/x", false},
      {"/home/ann/Library/CloudStorageX/x", false},
  };
  for (const auto& [path, under] : cases) EXPECT_EQ(under_cloud_provider(path), under) << path;
}

TEST(CoverageTest, CaseVariantsAreOneLocationOnlyWhenTheyNameOneFolder) {
  TempDir t;
  fs::create_directories(t.sub("data/x"));
  fs::create_directories(t.sub("Data"));
  fs::create_directory_symlink("data", t.sub("DATA"));
  const struct {
    std::string a, b;
    bool same;
  } locations[] = {
      {t.sub("data"), t.sub("data"), true},
      {"/nowhere/a", "/nowhere/a", true},  // equal bytes need no disk
      {t.sub("data"), t.sub("Data"), false},
      {t.sub("data"), t.sub("DATA"), true},
      {"/nowhere/a", "/nowhere/A", false},
      {t.sub("data"), t.sub("datum"), false},
  };
  for (const auto& c : locations) EXPECT_EQ(same_location(c.a, c.b), c.same) << c.a << " " << c.b;

  const struct {
    std::string root, path;
    bool covers;
  } covers[] = {
      {t.sub("data"), t.sub("data/x"), true},
      {t.sub("DATA"), t.sub("data/x"), true},
      {t.sub("Data"), t.sub("data/x"), false},
      {t.sub("data"), t.sub("DATA/x"), true},
      {"/", "/home", true},
  };
  for (const auto& c : covers) EXPECT_EQ(index_covers(c.root, c.path), c.covers) << c.root << " " << c.path;
}

// Case siblings are two folders on Linux: the exact root covers its own tree and never its
// sibling's, whatever letters differ (the fold is the one Unicode rule, not ASCII's); a
// spelling in another case covers only where it reaches the same folder or names nothing.
TEST(CoverageTest, CaseSiblingsCoverOnlyTheirOwnTrees) {
  TempDir t;
  const std::string ete = "\xc3\xa9t\xc3\xa9", Ete = "\xc3\x89t\xc3\xa9";  // été, Été
  for (const std::string& folder : {std::string("Photos/x"), std::string("photos/x"), ete + "/x",
                                     std::string("a/b"), std::string("a\\b")})
    fs::create_directories(t.sub(folder));
  const struct {
    std::string root, path;
    bool covers;
  } cases[] = {
      {t.sub("Photos"), t.sub("Photos/x"), true},
      {t.sub("photos"), t.sub("photos/x"), true},
      {t.sub("Photos"), t.sub("photos/x"), false},
      {t.sub("photos"), t.sub("Photos/x"), false},
      {t.sub("Photos"), t.sub("PHOTOS/x"), true},  // no folder PHOTOS: typed in another case
      {t.sub(Ete), t.sub(ete + "/x"), false},  // no folder Été yet
      {t.sub(ete), t.sub(ete + "/x"), true},
      {t.sub("a"), t.sub("a\\b"), false},
      {t.sub("a\\b"), t.sub("a\\b/x"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(index_covers(c.root, c.path), c.covers) << c.root << " " << c.path;

  // Été and été name one folder where the first is a link to the second.
  fs::create_directory_symlink(ete, t.sub(Ete));
  EXPECT_TRUE(index_covers(t.sub(Ete), t.sub(ete + "/x")));
  EXPECT_TRUE(same_location(t.sub(Ete), t.sub(ete)));
  EXPECT_FALSE(same_location(t.sub("Photos"), t.sub("photos")));
}

TEST(CoverageTest, MountPointsOfMountinfo) {
  const std::string_view text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "36 22 0:32 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
      "40 22 0:40 / /srv/with\\040space\\134back rw - tmpfs tmpfs rw\n"
      "41 22 0:41 / /srv/last rw - bpf bpf rw";
  EXPECT_EQ(mount_points_of(text), (MountPoints{"/", "/sys/fs/cgroup", "/srv/with space\\back", "/srv/last"}));
  EXPECT_TRUE(mount_points_of("").empty());
}

// The system's list leaves out "/" and the fixed areas (their mounts are never asked about).
TEST(CoverageTest, ThePseudoMountPointsOfThisSystemLieOutsideTheFixedAreas) {
  for (const std::string& point : *pseudo_mount_points()) {
    EXPECT_NE(point, "/");
    for (std::string_view area : {"/dev", "/proc", "/sys", "/run", "/media", "/mnt"})
      EXPECT_FALSE(point == area || point.starts_with(std::string(area) + "/")) << point;
  }
}

class PseudoMountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = replace_pseudo_mount_points(std::make_shared<const MountPoints>(MountPoints{"/srv/cgroup"}));
  }
  void TearDown() override { replace_pseudo_mount_points(std::move(previous_)); }
  std::shared_ptr<const MountPoints> previous_;
};

TEST_F(PseudoMountTest, RootLeavesOutWhatIsMountedThere) {
  const struct {
    const char* root;
    const char* path;
    bool covers;
  } cases[] = {
      {"/", "/srv/cgroup", false},
      {"/", "/srv/cgroup/memory", false},
      {"/", "/srv/cgroupx", true},
      {"/", "/srv", true},
      {"/", "/SRV/cgroup/x", true},  // exact bytes, as for the fixed areas
      {"/srv", "/srv/cgroup/memory", true},  // only "/" leaves them out
  };
  for (const auto& c : cases) EXPECT_EQ(index_covers(c.root, c.path), c.covers) << c.root << " " << c.path;
}

}  // namespace
}  // namespace platform

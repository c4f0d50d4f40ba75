/*
 * Checks MountPointsBelow::update: the first reading only takes the table in, and each later one
 * returns the points below the root that came or went since the previous reading, relative to the
 * root.
 */
#include "live/mount_points_below.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Points = std::vector<std::string>;

TEST(LiveMountPointsBelow, ReportsThePointsBelowTheRootThatCameOrWentOutermostFirst) {
  struct Case {
    const char* what;
    std::string root;
    Points before, after, changed;
  };
  // Stacking a second mount on m counts as a change; the root itself and paths sharing only its
  // prefix, like /home/us, are not below it.
  const std::vector<Case> cases = {
      {"nothing changed", "/home/u", {"/", "/home/u/m"}, {"/home/u/m", "/"}, {}},
      {"a mount below the root", "/home/u", {"/"}, {"/", "/home/u/share"}, {"share"}},
      {"an unmount below the root", "/home/u", {"/", "/home/u/a/b"}, {"/"}, {"a/b"}},
      {"the root itself and what lies beside it", "/home/u", {"/"}, {"/", "/home/u", "/home/us/x", "/tmp"}, {}},
      {"a mount stacked on another", "/home/u", {"/home/u/m"}, {"/home/u/m", "/home/u/m"}, {"m"}},
      {"a point inside another changed one", "/home/u", {}, {"/home/u/a-x", "/home/u/a/b", "/home/u/a"},
       {"a", "a-x"}},
      {"every point below /", "/", {"/"}, {"/", "/mnt/disk"}, {"mnt/disk"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    live::MountPointsBelow below(c.root);
    EXPECT_TRUE(below.update(c.before).empty()) << "the first reading only takes the table in";
    EXPECT_EQ(below.update(c.after), c.changed);
    EXPECT_TRUE(below.update(c.after).empty());
  }
}

}  // namespace

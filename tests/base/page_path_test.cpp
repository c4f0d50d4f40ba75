#include "base/page_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace platform {
namespace {

TEST(RealRoot, ResolvesDotsSeparatorsAndLinks) {
  TempDir dir;
  const std::string real = dir.path() + "/tree";
  std::filesystem::create_directory(real);
  ASSERT_EQ(::symlink(real.c_str(), (dir.path() + "/link").c_str()), 0);
  for (const std::string& spelling : {real, dir.path() + "//tree", dir.path() + "/./tree/", dir.path() + "/link",
                                      real + "/../tree"})
    EXPECT_EQ(real_root(spelling), real) << spelling;
}

// A root that does not resolve keeps its lexically normal form, so it is never taken for a
// folder inside a location it only seems to start with.
TEST(RealRoot, AMissingRootIsNormalisedByItsText) {
  TempDir dir;
  EXPECT_EQ(real_root(dir.path() + "/tree/../gone"), dir.path() + "/gone");
  EXPECT_EQ(real_root("/no//such/./place/x/.."), "/no/such/place");
  EXPECT_EQ(real_root("//no/such"), "/no/such");
}

}  // namespace
}  // namespace platform

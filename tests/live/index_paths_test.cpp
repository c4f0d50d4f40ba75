#include "live/index_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace {

using paths::Match;

// Where a path lies in an index: the root's names byte for byte first; in lower case (the one
// Unicode rule) only where that spelling reaches the root's own folder, cut between names
// whatever the lengths of the lower-case forms; "/" the only separator.
TEST(LiveIndexPaths, PlaceInIndexIsExactFirstAndSplitsAtSlashOnly) {
  TempDir t;
  namespace fs = std::filesystem;
  const std::string ete = "\xc3\xa9t\xc3\xa9", Ete = "\xc3\x89t\xc3\xa9";  // été, Été
  for (const std::string& folder : {std::string("Photos"), std::string("Qx"), std::string("qx"), ete})
    fs::create_directories(t.sub(folder));
  fs::create_directory_symlink("Photos", t.sub("photos"));  // one folder, two spellings
  fs::create_directory_symlink(ete, t.sub(Ete));
  fs::create_directory_symlink(ete, t.sub("i\xcc\x87x"));  // "İx" lowers to three bytes and an x
  struct Case {
    std::string root, path;
    Match how;
    std::string at, rest;
  } cases[] = {
      {"/data/Photos", "/data/Photos/x/y", Match::kExact, "/data/Photos", "x/y"},
      {"/data/Photos", "/data/Photos", Match::kExact, "/data/Photos", ""},
      {t.sub("Photos"), t.sub("photos/x"), Match::kFolded, t.sub("photos"), "x"},
      {t.sub(ete), t.sub(Ete + "/x"), Match::kFolded, t.sub(Ete), "x"},
      {t.sub("\xc4\xb0x"), t.sub("i\xcc\x87x/y"), Match::kNone, "", ""},  // no "İx" there
      {t.sub("Qx"), t.sub("qx/x"), Match::kNone, "", ""},                 // case siblings: two folders
      {t.sub("qx"), t.sub("qx/x"), Match::kExact, t.sub("qx"), "x"},
      {"/data/a", "/data/a\\b", Match::kNone, "", ""},  // "a\b" is one name
      {"/data/a\\", "/data/a\\/b", Match::kExact, "/data/a\\", "b"},
      {"/data/a", "/data/ab/x", Match::kNone, "", ""},
      {"/data/caf\xef\xbf\xbd", "/data/caf\xef\xbf\xbd/x", Match::kExact, "/data/caf\xef\xbf\xbd", "x"},
      {"/", "/home/ann", Match::kExact, "/", "home/ann"},
      {"/", "/", Match::kExact, "/", ""},
      {"/", "/proc/1", Match::kNone, "", ""},  // a system area of "/"
      {"/", "/dev", Match::kNone, "", ""},
      {"/", "/devices/x", Match::kExact, "/", "devices/x"},
      {"/srv", "/srv/proc", Match::kExact, "/srv", "proc"},  // only "/" leaves them out
  };
  for (const Case& c : cases) {
    const std::optional<paths::Below> place = monitor_mac::place_in_index(c.root, c.path);
    ASSERT_EQ(place.has_value(), c.how != Match::kNone) << c.root << " " << c.path;
    if (!place) continue;
    EXPECT_EQ(place->how, c.how) << c.root << " " << c.path;
    EXPECT_EQ(place->at, c.at) << c.root << " " << c.path;
    EXPECT_EQ(place->rest, c.rest) << c.root << " " << c.path;
  }
  // With the folder "İx" there (a link to été, as "i̇x" is), the spelling of three bytes reaches it.
  fs::create_directory_symlink(ete, t.sub("\xc4\xb0x"));
  const std::string long_root = t.sub("\xc4\xb0x"), long_path = t.sub("i\xcc\x87x/y");  // the place views them
  const std::optional<paths::Below> long_fold = monitor_mac::place_in_index(long_root, long_path);
  ASSERT_TRUE(long_fold);
  EXPECT_EQ(long_fold->at, t.sub("i\xcc\x87x"));
  EXPECT_EQ(long_fold->rest, "y");
}

}  // namespace

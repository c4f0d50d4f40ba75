#include "live/index_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using paths::Match;

// Where a path lies in an index: byte for byte first; in lower case (the one Unicode rule) only
// as the fallback, cut between names whatever the lengths of the lower-case forms; "/" the only
// separator.
TEST(LiveIndexPaths, PlaceInIndexIsExactFirstAndSplitsAtSlashOnly) {
  struct Case {
    std::string root, path;
    Match how;
    std::string at, rest;
  } cases[] = {
      {"/data/Photos", "/data/Photos/x/y", Match::kExact, "/data/Photos", "x/y"},
      {"/data/Photos", "/data/Photos", Match::kExact, "/data/Photos", ""},
      {"/data/Photos", "/data/photos/x", Match::kFolded, "/data/photos", "x"},
      {"/data/\xc3\x89t\xc3\xa9", "/data/\xc3\xa9t\xc3\xa9/x", Match::kFolded, "/data/\xc3\xa9t\xc3\xa9", "x"},  // Été
      {"/data/\xc3\xa9t\xc3\xa9", "/data/\xc3\xa9t\xc3\xa9/x", Match::kExact, "/data/\xc3\xa9t\xc3\xa9", "x"},
      // "İ" lowers to three bytes, "i" and a combining dot: the rest still starts at its name.
      {"/data/\xc4\xb0x", "/data/i\xcc\x87x/y", Match::kFolded, "/data/i\xcc\x87x", "y"},
      {"/data/a", "/data/a\\b", Match::kNone, "", ""},   // "a\b" is one name
      {"/data/a\\", "/data/a\\/b", Match::kExact, "/data/a\\", "b"},
      {"/data/a", "/data/ab/x", Match::kNone, "", ""},
      {"/data/caf\xef\xbf\xbd", "/data/caf\xef\xbf\xbd/x", Match::kExact, "/data/caf\xef\xbf\xbd", "x"},
      {"/data/caf\xef\xbf\xbd", "/data/cafe/x", Match::kNone, "", ""},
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
}

}  // namespace

// Which rows of an index are one file: the table's two directions stay one record, and the
// finishing pass keeps only what names a live file row.
#include "core/mft/hard_links.h"

#include <gtest/gtest.h>

#include <set>

#include "core/mft/finalize.h"
#include "support/index_check.h"

namespace mft {
namespace {

std::set<uint64_t> names(const HardLinks& links, platform::FileKey file) {
  const std::span<const uint64_t> frns = links.names_of(file);
  return {frns.begin(), frns.end()};
}

TEST(HardLinksTest, EachNameIsUnderOneFileAndLeavesWhenItHasOneLinkLeft) {
  const platform::FileKey a{1, 10}, b{1, 11};
  HardLinks links;
  links.note(100, a, 2);
  links.note(101, a, 2);
  links.note(101, a, 3);  // noted again: still once
  links.note(102, b, 1);  // one link: not a name of anything shared
  EXPECT_EQ(names(links, a), (std::set<uint64_t>{100, 101}));
  EXPECT_TRUE(links.names_of(b).empty());

  links.note(101, b, 2);  // the name is another file's now
  EXPECT_EQ(names(links, a), (std::set<uint64_t>{100}));
  EXPECT_EQ(names(links, b), (std::set<uint64_t>{101}));
  links.note(100, a, 1);
  links.remove(101);
  links.remove(999);
  EXPECT_TRUE(links.empty());
  EXPECT_TRUE(links.names_of(a).empty());
  EXPECT_EQ(links.file_of(100), std::nullopt);
}

TEST(HardLinksTest, TheFinishingPassKeepsTheNamesOfLiveFiles) {
  testing_support::IndexBuilder b;
  const uint64_t file = b.file("d/f", 1, 4096);
  const uint64_t folder = b.frn_of("d");
  RawMap raw = b.take();
  const platform::FileKey key{3, 30};
  raw.add_link({file, key});
  raw.add_link({folder, key});  // only a damaged cache notes a folder
  raw.add_link({12345, key});   // nor any row at all
  const VolumeIndex index = finalize("/r", std::move(raw), Clock::now(), kMethodWalk, {});
  EXPECT_EQ(names(index.links, key), (std::set<uint64_t>{file}));
  EXPECT_EQ(index.links.size(), 1u);
}

}  // namespace
}  // namespace mft

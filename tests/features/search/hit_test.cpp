#include "features/search/hit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/index_check.h"

namespace search {
namespace {

TEST(HitJson, KeysInOrderWithEscapedPathAndSignedTime) {
  const Hit file{"/r/a \"q\"\\b\tc", false, 10, -1500};
  const Hit folder{"/r/d", true, 8192, 0};
  EXPECT_EQ(hits_body({file, folder}),
            R"([{"path":"/r/a \"q\"\\b\tc","is_dir":false,"size":10,"mtime_ms":-1500},)"
            R"({"path":"/r/d","is_dir":true,"size":8192,"mtime_ms":0}])");
  EXPECT_EQ(hits_body({}), "[]");
}

class ResultToHit : public ::testing::Test {
 protected:
  void SetUp() override {
    b.file("docs/report.pdf", 100, 4096, 1000);
    b.file("docs/empty.txt", 0, 0, -5);
    b.dir("docs/nothing-allocated", 7);
    b.file(".hidden", 3, 4096);  // system
    indexes[1] = b.build("/r", {"/r/docs/nothing-allocated"});
  }
  uint32_t row(const std::string& path) const { return indexes.at(1).frn_index.find(b.frn_of(path)); }
  std::optional<Hit> hit(const std::string& path, bool use_alloc) const {
    return HitReader(indexes, use_alloc).read({1, row(path)});
  }

  testing_support::IndexBuilder b;
  state::AppState::IndexMap indexes;
};

TEST_F(ResultToHit, FileSizeFollowsTheFlagFolderSizeIsItsAggregate) {
  struct Case {
    const char* path;
    bool use_alloc;
    Hit expected;
  };
  const Case cases[] = {
      {"docs/report.pdf", false, {"/r/docs/report.pdf", false, 100, 1000}},
      {"docs/report.pdf", true, {"/r/docs/report.pdf", false, 4096, 1000}},
      {"docs/empty.txt", false, {"/r/docs/empty.txt", false, 0, -5}},
      {"docs", false, {"/r/docs", true, 4096, 0}},
      {"docs", true, {"/r/docs", true, 4096, 0}},
      // No aggregate entry: 0. Excluded and system rows answer like any other.
      {"docs/nothing-allocated", false, {"/r/docs/nothing-allocated", true, 0, 7}},
      {".hidden", false, {"/r/.hidden", false, 3, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(hit(c.path, c.use_alloc), c.expected) << c.path << " " << c.use_alloc;
}

TEST_F(ResultToHit, AReferenceThatNamesNoRowGivesNothing) {
  const uint32_t rows = uint32_t(indexes.at(1).rows.size());
  EXPECT_EQ(HitReader(indexes, false).read({2, 0}), std::nullopt);
  EXPECT_EQ(HitReader(indexes, false).read({1, rows}), std::nullopt);
  EXPECT_NE(HitReader(indexes, false).read({1, rows - 1}), std::nullopt);
}

// A row deleted since the search says so, keeps its values, and is labelled with where it stood;
// no answer ever carries the "<orphan>" of a broken chain as a path.
TEST_F(ResultToHit, ARowGoneSinceTheSearchIsMarkedDeletedWhereItStood) {
  mft::VolumeIndex& index = indexes.at(1);
  const uint32_t report = row("docs/report.pdf"), empty = row("docs/empty.txt"), docs = row("docs");
  index.apply_delete(b.frn_of("docs/report.pdf"));
  EXPECT_EQ(HitReader(indexes, true).read({1, report}), (Hit{"/r/docs/report.pdf", false, 4096, 1000, true}));

  // The folder went with its file: the folder stood in the root, the file's folder is gone too.
  index.apply_delete(b.frn_of("docs"));
  index.apply_delete(b.frn_of("docs/empty.txt"));
  EXPECT_EQ(HitReader(indexes, false).read({1, docs}), (Hit{"/r/docs", true, 0, 0, true}));
  EXPECT_EQ(HitReader(indexes, false).read({1, empty}), (Hit{"empty.txt", false, 0, -5, true}));

  // Under the file-system root no second separator is added.
  testing_support::IndexBuilder at_root;
  at_root.file("f", 1, 1, 9);
  indexes[2] = at_root.build("/");
  indexes.at(2).apply_delete(at_root.frn_of("f"));
  EXPECT_EQ(HitReader(indexes, false).read({2, 0}), (Hit{"/f", false, 1, 9, true}));
}

// A row retired because its file changed (a new size, a name in another case) answers with the
// newer row of the same frn: that is the same file as it stands now.
TEST_F(ResultToHit, ARowReplacedSinceTheSearchAnswersForItsFileAsItIsNow) {
  mft::VolumeIndex& index = indexes.at(1);
  const uint32_t report = row("docs/report.pdf");
  const uint64_t frn = b.frn_of("docs/report.pdf");
  ASSERT_TRUE(index.apply_upsert(frn, b.frn_of("docs"), "Report.pdf", false, 200, 8192, 2000));
  ASSERT_TRUE(index.rows[report].deleted);
  EXPECT_EQ(HitReader(indexes, true).read({1, report}), (Hit{"/r/docs/Report.pdf", false, 8192, 2000}));
  EXPECT_EQ(HitReader(indexes, false).read({1, report}), (Hit{"/r/docs/Report.pdf", false, 200, 2000}));
}

TEST(HitJson, AGoneRowSaysDeleted) {
  EXPECT_EQ(hits_body({Hit{"/r/a", false, 1, 2, true}}),
            R"([{"path":"/r/a","is_dir":false,"size":1,"mtime_ms":2,"deleted":true}])");
}

}  // namespace
}  // namespace search

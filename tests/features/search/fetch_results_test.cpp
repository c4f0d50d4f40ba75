#include "features/search/fetch_results.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "installed_state.h"
#include "support/index_check.h"

namespace search {
namespace {

class FetchResults : public testing_support::InstalledState {
 protected:
  // One index of `files` files f0000, f0001, ... under vol 1, stored in that (row) order.
  void store_files(int files) {
    testing_support::IndexBuilder b;
    for (int i = 0; i < files; ++i) {
      char name[16];  // room for any int
      std::snprintf(name, sizeof name, "f%04d", i);
      b.file(name, uint64_t(i), 0);
    }
    install(1, b.build("/r"));
    state::ResultSet refs;
    for (int i = 0; i < files; ++i) refs.emplace_back(1, uint32_t(i));
    set_results(std::move(refs));
  }
  std::vector<std::string> paths(uint64_t offset, uint64_t count) {
    std::vector<std::string> out;
    for (const Hit& hit : fetch_results(state_, offset, count, false)) out.push_back(hit.path);
    return out;
  }
};

TEST_F(FetchResults, WindowsAreCutFromTheStoredOrderAndCappedAt500) {
  store_files(1200);
  struct Case {
    uint64_t offset, count;
    size_t rows;
    const char* first;
  };
  const Case cases[] = {
      {0, 3, 3, "/r/f0000"},
      {10, 5, 5, "/r/f0010"},
      {0, 0, 0, ""},
      {0, 100'000, 500, "/r/f0000"},
      {1100, 500, 100, "/r/f1100"},  // the set ends first
      {1199, 1, 1, "/r/f1199"},
      {1200, 10, 0, ""},  // at the end
      {5000, 10, 0, ""},  // past it
      {UINT64_MAX, UINT64_MAX, 0, ""},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> got = paths(c.offset, c.count);
    EXPECT_EQ(got.size(), c.rows) << c.offset << "+" << c.count;
    EXPECT_EQ(got.empty() ? "" : got.front(), c.first) << c.offset << "+" << c.count;
  }
  const std::vector<std::string> last = paths(1195, 500);
  EXPECT_EQ(last, (std::vector<std::string>{"/r/f1195", "/r/f1196", "/r/f1197", "/r/f1198", "/r/f1199"}));
}

// Readers of the index and of the set (a cache save, the other calls of a long read) hold their
// locks while the rows are built: the call reads beside them.
TEST_F(FetchResults, ReadsWhileOtherReadersHoldTheIndexesAndTheSet) {
  store_files(3);
  const auto indexes = state_.indexes.lock_shared();
  const auto results = state_.results.lock_shared();
  std::future<std::vector<std::string>> beside = std::async(std::launch::async, [&] { return paths(0, 3); });
  EXPECT_EQ(beside.get(), (std::vector<std::string>{"/r/f0000", "/r/f0001", "/r/f0002"}));
}

// The folder paths one call built serve the calls after it only while the index stays as it was:
// a folder renamed, or moved, between two calls over the same set gives its new path at once.
TEST_F(FetchResults, PathsFollowAFolderRenamedOrMovedBetweenTwoCalls) {
  struct Case {
    const char* label;
    void (*edit)(mft::VolumeIndex&, const testing_support::IndexBuilder&);
    std::vector<std::string> after;
  } cases[] = {
      {"renamed",
       [](mft::VolumeIndex& index, const testing_support::IndexBuilder& b) {
         index.apply_upsert(b.frn_of("a/b"), b.frn_of("a"), "renamed", true, 0, 0, 0);
       },
       {"/r/a/renamed/f1", "/r/a/renamed/f2", "/r/a/c/g"}},
      {"moved up",
       [](mft::VolumeIndex& index, const testing_support::IndexBuilder& b) {
         index.apply_upsert(b.frn_of("a/c"), mft::kRootFrn, "c", true, 0, 0, 0);
       },
       {"/r/a/b/f1", "/r/a/b/f2", "/r/c/g"}},
  };
  for (const Case& c : cases) {
    testing_support::IndexBuilder b;
    for (const char* file : {"a/b/f1", "a/b/f2", "a/c/g"}) b.file(file, 1, 1);
    install(1, b.build("/r"));
    set_results({{1, row_of(1, b.frn_of("a/b/f1"))}, {1, row_of(1, b.frn_of("a/b/f2"))}, {1, row_of(1, b.frn_of("a/c/g"))}});
    EXPECT_EQ(paths(0, 3), (std::vector<std::string>{"/r/a/b/f1", "/r/a/b/f2", "/r/a/c/g"})) << c.label;
    EXPECT_EQ(paths(1, 2), (std::vector<std::string>{"/r/a/b/f2", "/r/a/c/g"})) << c.label << ": kept";
    c.edit(state_.indexes.lock()->at(1), b);
    EXPECT_EQ(paths(0, 3), c.after) << c.label;
  }
}

TEST_F(FetchResults, AnEmptySetAnswersNoRows) {
  EXPECT_TRUE(paths(0, 10).empty());
}

TEST_F(FetchResults, AReferenceThatNamesNoRowStillUsesItsPlace) {
  store_files(3);
  // A forgotten volume and a row past the end, among live references.
  set_results({{9, 0}, {1, 1}, {1, 7}, {1, 2}});
  EXPECT_EQ(paths(0, 2), std::vector<std::string>{"/r/f0001"});
  EXPECT_EQ(paths(2, 2), std::vector<std::string>{"/r/f0002"});
  EXPECT_TRUE(paths(2, 1).empty());
}

TEST_F(FetchResults, FileSizesFollowTheFlag) {
  testing_support::IndexBuilder b;
  b.file("d/f", 10, 4096, -1500);
  install(1, b.build("/r"));
  set_results({{1, row_of(1, b.frn_of("d"))}, {1, row_of(1, b.frn_of("d/f"))}});
  EXPECT_EQ(fetch_results(state_, 0, 2, false),
            (std::vector<Hit>{{"/r/d", true, 4096, 0}, {"/r/d/f", false, 10, -1500}}));
  EXPECT_EQ(fetch_results(state_, 0, 2, true),
            (std::vector<Hit>{{"/r/d", true, 4096, 0}, {"/r/d/f", false, 4096, -1500}}));
}

}  // namespace
}  // namespace search

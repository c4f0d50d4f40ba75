#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/query/execute.h"
#include "core/query/parse.h"
#include "support/index_check.h"

namespace query {
namespace {

// About 600 KiB of names, so a bounded run goes through several waves of slices; the "zz" names
// sort last and so lie in the last slice only.
const mft::VolumeIndex& large_index() {
  static const mft::VolumeIndex index = [] {
    testing_support::IndexBuilder b;
    for (int i = 0; i < 40'000; ++i) b.file("d" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".txt", 1, 1);
    for (int i = 0; i < 30; ++i) b.file("d1/zz" + std::to_string(i), 1, 1);
    return b.build("/r");
  }();
  return index;
}

std::vector<uint32_t> all_rows(const Spec& spec) {
  std::vector<uint32_t> rows;
  execute(large_index(), spec, rows);
  return rows;
}

TEST(ExecuteFirst, IsThePrefixOfTheFullResult) {
  const char* queries[] = {"file", "file1", "zz", "type:file", "path:d3 file", "!d1 zz", "nothing-matches"};
  const size_t limits[] = {0, 1, 2000, 39'999, 1'000'000};
  for (const char* text : queries) {
    const Spec spec = parse(text);
    const std::vector<uint32_t> all = all_rows(spec);
    for (size_t limit : limits) {
      std::vector<uint32_t> first = {7};  // rows already in the list stay and do not count
      execute_first(large_index(), spec, limit, first);
      std::vector<uint32_t> expected = {7};
      expected.insert(expected.end(), all.begin(), all.begin() + std::min(limit, all.size()));
      EXPECT_EQ(first, expected) << text << " limit " << limit;
    }
  }
}

TEST(ExecuteFirst, AnEmptyIndexAppendsNothing) {
  std::vector<uint32_t> rows;
  execute_first(testing_support::IndexBuilder().build("/r"), parse("a"), 10, rows);
  EXPECT_TRUE(rows.empty());
}

}  // namespace
}  // namespace query

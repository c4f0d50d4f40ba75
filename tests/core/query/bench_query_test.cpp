/*
 * Checks the text run_bench_query prints for one search: a header with the query, the hit count
 * and the elapsed milliseconds, then at most ten hits, each with a right-aligned size and full
 * path. Files show their size; a folder shows the allocation summed beneath it.
 */
#include "core/query/bench_query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/index_check.h"

namespace query {
namespace {

TEST(QueryBenchQuery, PrintsCountTimeAndTheFirstTenHits) {
  testing_support::IndexBuilder b;
  b.file(".Report", 5, 4096);  // system, and counted in this mode
  // Sizes step by 1536 bytes, shown in KB with one decimal: 1536 is 1.5 KB.
  for (int i = 0; i < 11; ++i) b.file("Docs/report" + std::to_string(10 + i), uint64_t(i) * 1536, 4096);
  b.file("Docs/Reports/x", 0, 2048);
  const mft::VolumeIndex index = b.build("/r");

  std::ostringstream out;
  run_bench_query(index, "REPORT", out);
  std::istringstream lines(out.str());
  std::string line;
  std::getline(lines, line);
  // The count is 13: .Report, the eleven reportNN files and the folder Reports, whose own name
  // matches though x does not.
  EXPECT_THAT(line, ::testing::MatchesRegex("Search 'REPORT': 13 matches in [0-9]+\\.[0-9][0-9] ms"));
  std::vector<std::string> hits;
  while (std::getline(lines, line)) hits.push_back(line);
  // Only ten hits are printed, so report19, report20 and Reports are cut off.
  EXPECT_EQ(hits, (std::vector<std::string>{
                      "       5.0 B  /r/.Report",
                      "       0.0 B  /r/Docs/report10",
                      "      1.5 KB  /r/Docs/report11",
                      "      3.0 KB  /r/Docs/report12",
                      "      4.5 KB  /r/Docs/report13",
                      "      6.0 KB  /r/Docs/report14",
                      "      7.5 KB  /r/Docs/report15",
                      "      9.0 KB  /r/Docs/report16",
                      "     10.5 KB  /r/Docs/report17",
                      "     12.0 KB  /r/Docs/report18",
                  }));
}

TEST(QueryBenchQuery, FoldersShowTheirAggregate) {
  testing_support::IndexBuilder b;
  b.file("Big/a", 1, 3 * 1024 * 1024);
  const mft::VolumeIndex index = b.build("/r");
  std::ostringstream out;
  run_bench_query(index, "big", out);
  // Only Big matches. The file's size is 1 byte, but the folder row shows its 3 MiB allocation as
  // 3.0 MB.
  EXPECT_THAT(out.str(), ::testing::EndsWith("\n      3.0 MB  /r/Big\n"));
}

}  // namespace
}  // namespace query

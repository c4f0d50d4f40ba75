/*
 * Tests console::run_bench, which takes "seekwell --bench <folder>" plus later words, walks the
 * folder and prints what it found. The fixture builds three files of 1, 20000 and 300000 bytes,
 * one of them in a subfolder, so the largest-files list has a known order. The output is checked
 * line by line: the elevation line, the scanning line, the counts with time and rate, the largest
 * files, and a search line when a query word follows. Later words pick the portable walker
 * ("walkstd"), a save to the cache ("save") or a watch ("watch"); any other words form the timed
 * query.
 */
#include "main/console/bench_mode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "console_fixture.h"
#include "core/persist/persist.h"
#include "live/fake_stream.h"
#include "live/uuid_hash.h"
#include "support/temp_dir.h"

namespace {

using console_testing::lines_of;
using console_testing::size_column;

class BenchMode : public ::testing::Test {
 protected:
  // Distinct sizes fix the list's order: large.bin, then sub/medium.bin, then small.txt.
  void SetUp() override {
    ASSERT_EQ(::mkdir(dir.sub("sub").c_str(), 0755), 0);
    std::ofstream(dir.sub("small.txt")) << "x";
    std::ofstream(dir.sub("sub/medium.bin")) << std::string(20'000, 'x');
    std::ofstream(dir.sub("large.bin")) << std::string(300'000, 'x');
  }

  // Prefixes the program name, the flag and the folder, as the command line would.
  void run(const std::vector<std::string>& words) {
    std::vector<std::string> args = {"seekwell", "--bench", dir.path()};
    args.insert(args.end(), words.begin(), words.end());
    console::run_bench(args, out, err);
  }

  // The three files, for the expected total size.
  std::vector<std::string> files() const {
    return {dir.sub("small.txt"), dir.sub("sub/medium.bin"), dir.sub("large.bin")};
  }

  TempDir dir;
  std::ostringstream out, err;
};

TEST_F(BenchMode, ReportsCountsAndTheLargestFilesForEitherWalker) {
  for (const std::vector<std::string>& words : {std::vector<std::string>{}, {"walkstd"}}) {
    out.str("");
    run(words);
    const std::vector<std::string> lines = lines_of(out.str());
    // "walkstd" picks the portable walker and is then also the text of the timed query.
    ASSERT_EQ(lines.size(), words.empty() ? 7u : 8u) << out.str();
    EXPECT_EQ(lines[0], "Elevated: true");
    EXPECT_EQ(lines[1], "Scanning " + dir.path() + " ...");
    // The subfolder is the one folder counted; the time and rate that follow vary, so only this
    // prefix is compared.
    const std::string counts = "[WALK] 3 files + 1 dirs, " + console_testing::size_of(files()) + " total, in ";
    EXPECT_EQ(lines[2].substr(0, counts.size()), counts);
    EXPECT_TRUE(std::regex_match(lines[2].substr(counts.size()), std::regex(R"(\d+ ms \(\d+ entries/sec\))"))) << lines[2];
    EXPECT_EQ(lines[3], "Largest files:");
    EXPECT_EQ(lines[4], "  " + size_column(dir.sub("large.bin")) + "  " + dir.sub("large.bin"));
    EXPECT_EQ(lines[5], "  " + size_column(dir.sub("sub/medium.bin")) + "  " + dir.sub("sub/medium.bin"));
    EXPECT_EQ(lines[6], "  " + size_column(dir.sub("small.txt")) + "  " + dir.sub("small.txt"));
    if (!words.empty()) {
      // No name contains "walkstd", so 0 matches; the time after "in" varies.
      EXPECT_EQ(lines[7].substr(0, 29), "Search 'walkstd': 0 matches i");
    }
    EXPECT_EQ(err.str(), "");
  }
}

TEST_F(BenchMode, LaterWordsSaveOrQuery) {
  // Only lowercase "save" saves; "Save" is searched for and matches nothing.
  run({"Save"});  // another case: a query, not a save
  EXPECT_NE(out.str().find("Search 'Save': 0 matches in "), std::string::npos) << out.str();
  out.str("");
  // The words are joined with a space into one query, which matches large.bin alone.
  run({"large", "bin"});
  EXPECT_NE(out.str().find("Search 'large bin': 1 matches in "), std::string::npos) << out.str();
}

TEST_F(BenchMode, ShowsAtMostFiveFiles) {
  // Ten files, but only five are listed: 3 opening lines + the heading + 5 = 9.
  for (int i = 0; i < 7; ++i) std::ofstream(dir.sub("more" + std::to_string(i))) << "x";
  run({});
  const std::vector<std::string> lines = lines_of(out.str());
  ASSERT_EQ(lines.size(), 9u) << out.str();
  EXPECT_EQ(lines[3], "Largest files:");
  EXPECT_EQ(lines[4], "  " + size_column(dir.sub("large.bin")) + "  " + dir.sub("large.bin"));
  EXPECT_EQ(lines[5], "  " + size_column(dir.sub("sub/medium.bin")) + "  " + dir.sub("sub/medium.bin"));
}

TEST_F(BenchMode, FolderWithoutFilesListsNone) {
  // Only the subfolder is left, so the counts read 0 files and the list under its heading is
  // empty.
  for (const char* f : {"small.txt", "sub/medium.bin", "large.bin"}) std::remove(dir.sub(f).c_str());
  run({});
  const std::vector<std::string> lines = lines_of(out.str());
  ASSERT_EQ(lines.size(), 4u) << out.str();
  EXPECT_EQ(lines[2].substr(0, 26), "[WALK] 0 files + 1 dirs, 0");
  EXPECT_EQ(lines[3], "Largest files:");
}

TEST_F(BenchMode, ScanErrorFollowsTheOpeningLines) {
  const std::string missing = dir.sub("missing");
  // The opening lines still reach out before the walk fails; the error goes to err alone.
  console::run_bench({"seekwell", "--bench", missing}, out, err);
  EXPECT_EQ(out.str(), "Elevated: true\nScanning " + missing + " ...\n");
  EXPECT_EQ(err.str(), "ERROR: cannot access " + missing + " (No such file or directory)\n");
}

// The index of a volume with an event history starts its journal before the walk; its cache
// carries that journal for the restore mode.
TEST_F(BenchMode, ASavedIndexCarriesTheJournalTakenBeforeTheScan) {
  // Removing every cache before and after lets load_all see only the one saved here.
  console_testing::remove_all_caches();
  run({"save"});
  EXPECT_EQ(err.str(), "");
  std::vector<mft::VolumeIndex> cached = persist::load_all();
  ASSERT_EQ(cached.size(), 1u);
  ASSERT_TRUE(cached[0].journal);
  // The journal pairs a hash of the folder's path with a nonzero event id, and the position is
  // that same id.
  EXPECT_EQ(cached[0].journal->first, monitor_mac::uuid_hash(dir.path()));
  EXPECT_NE(cached[0].journal->second, 0u);
  EXPECT_EQ(cached[0].position, cached[0].journal->second);
  console_testing::remove_all_caches();
}

// The watch follows the disk from the moment it starts: the file written once the stream exists
// is its one change.
TEST_F(BenchMode, WatchShowsEachChangeAndTheNewCounts) {
  live_testing::FakeStreams streams;
  const live::StreamFactory fake = streams.factory();
  // The factory writes new.txt and queues an event on the root only when the stream is made, so
  // the walk cannot have seen the file and the watch reports it as its one change.
  const console::WatchRun watch{0.3, [&](const std::string& root, uint64_t since, double latency,
                                         live::BatchCallback cb) {
                                  std::ofstream(dir.sub("new.txt")) << "y";
                                  streams.push({{dir.path(), 0, 1}});
                                  return fake(root, since, latency, std::move(cb));
                                }};
  const std::string before = console_testing::size_of(files());
  console::run_bench({"seekwell", "--bench", dir.path(), "watch"}, out, err, watch);
  std::vector<std::string> now = files();
  now.push_back(dir.sub("new.txt"));
  const std::string after = console_testing::size_of(now);
  // without_times replaces the varying time and rate with #.
  EXPECT_EQ(console_testing::without_times(out.str()),
            "Elevated: true\n"
            "Scanning " + dir.path() + " ...\n"
            "[WALK] 3 files + 1 dirs, " + before + " total, in # ms (# entries/sec)\n"
            "Largest files:\n"
            "  " + size_column(dir.sub("large.bin")) + "  " + dir.sub("large.bin") + "\n"
            "  " + size_column(dir.sub("sub/medium.bin")) + "  " + dir.sub("sub/medium.bin") + "\n"
            "  " + size_column(dir.sub("small.txt")) + "  " + dir.sub("small.txt") + "\n"
            "Watching " + dir.path() + " for 15 s — create/rename/delete files now...\n"
            "  + " + dir.sub("new.txt") + "\n"
            "1 changes applied; index now 4 files + 1 dirs, " + after + "\n");
  // The watch asks for events from now, not from a stored position.
  EXPECT_EQ(streams.since(), live::kSinceNow);
  EXPECT_EQ(err.str(), "");
}

}  // namespace

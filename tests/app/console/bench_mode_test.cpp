/*
 * Tests console::run_bench, the console mode started with "--bench" and a folder: it prints
 * whether it runs elevated, scans the folder, reports file and folder counts with the total
 * allocated size and the time taken, lists up to five largest files, and, given further words,
 * times a search for them. Output is compared line by line; sizes are computed from the files'
 * allocated blocks, so expectations match the filesystem the test runs on.
 */
#include "app/console/bench_mode.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "core/text/size_text.h"
#include "support/temp_dir.h"

namespace {

// Splits on newlines; a final newline adds no empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// st_blocks counts 512-byte units whatever the filesystem's block size, so 8 blocks give 4096
// bytes; a one-byte file reports its allocated size, not 1.
uint64_t allocated(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  return uint64_t(st.st_blocks) * 512;
}

// Right-aligns the size text in ten columns: a four-character text gets six leading spaces.
std::string size_column(const std::string& path) {
  std::string size = text::size_text(allocated(path));
  return std::string(10 - size.size(), ' ') + size;
}

class BenchMode : public ::testing::Test {
 protected:
  // Three files and one subfolder; the scanned folder itself is not counted among the folders.
  void SetUp() override {
    ASSERT_EQ(::mkdir(dir.sub("sub").c_str(), 0755), 0);
    std::ofstream(dir.sub("small.txt")) << "x";
    std::ofstream(dir.sub("sub/medium.bin")) << std::string(20'000, 'x');
    std::ofstream(dir.sub("large.bin")) << std::string(300'000, 'x');
  }

  void run(const std::vector<std::string>& words) {
    // Program name and mode first, then the folder, then any further words.
    std::vector<std::string> args = {"seekwell", "--bench", dir.path()};
    args.insert(args.end(), words.begin(), words.end());
    console::run_bench(args, out, err);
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
    const uint64_t total = allocated(dir.sub("small.txt")) + allocated(dir.sub("sub/medium.bin")) + allocated(dir.sub("large.bin"));
    const std::string counts = "[WALK] 3 files + 1 dirs, " + text::size_text(total) + " total, in ";
    EXPECT_EQ(lines[2].substr(0, counts.size()), counts);
    // Duration and rate vary from run to run, so only their shape is checked.
    EXPECT_TRUE(std::regex_match(lines[2].substr(counts.size()), std::regex(R"(\d+ ms \(\d+ entries/sec\))"))) << lines[2];
    EXPECT_EQ(lines[3], "Largest files:");
    // Largest first, each line indented by two spaces, then the size column, two spaces and the
    // path.
    EXPECT_EQ(lines[4], "  " + size_column(dir.sub("large.bin")) + "  " + dir.sub("large.bin"));
    EXPECT_EQ(lines[5], "  " + size_column(dir.sub("sub/medium.bin")) + "  " + dir.sub("sub/medium.bin"));
    EXPECT_EQ(lines[6], "  " + size_column(dir.sub("small.txt")) + "  " + dir.sub("small.txt"));
    if (!words.empty()) {
      // The first 29 characters stop before the timing that follows.
      EXPECT_EQ(lines[7].substr(0, 29), "Search 'walkstd': 0 matches i");
    }
    EXPECT_EQ(err.str(), "");
  }
}

TEST_F(BenchMode, LaterWordsSaveOrQuery) {
  // A differently cased word is searched rather than taken as the save request.
  run({"Save"});  // another case: a query, not a save
  EXPECT_NE(out.str().find("Search 'Save': 0 matches in "), std::string::npos) << out.str();
  out.str("");
  // Several words form one query joined by a space; "large bin" matches only large.bin.
  run({"large", "bin"});
  EXPECT_NE(out.str().find("Search 'large bin': 1 matches in "), std::string::npos) << out.str();
}

TEST_F(BenchMode, ShowsAtMostFiveFiles) {
  // With ten files the listing stops at five: four opening lines plus five files make nine.
  for (int i = 0; i < 7; ++i) std::ofstream(dir.sub("more" + std::to_string(i))) << "x";
  run({});
  const std::vector<std::string> lines = lines_of(out.str());
  ASSERT_EQ(lines.size(), 9u) << out.str();
  EXPECT_EQ(lines[3], "Largest files:");
}

TEST_F(BenchMode, FolderWithoutFilesListsNone) {
  // The subfolder stays, so the scan still counts one folder and a total of 0.
  for (const char* f : {"small.txt", "sub/medium.bin", "large.bin"}) std::remove(dir.sub(f).c_str());
  run({});
  const std::vector<std::string> lines = lines_of(out.str());
  ASSERT_EQ(lines.size(), 4u) << out.str();
  EXPECT_EQ(lines[2].substr(0, 26), "[WALK] 0 files + 1 dirs, 0");
  EXPECT_EQ(lines[3], "Largest files:");
}

TEST_F(BenchMode, ScanErrorFollowsTheOpeningLines) {
  const std::string missing = dir.sub("missing");
  // A missing folder prints the two opening lines to out and the error to err, and nothing after.
  console::run_bench({"seekwell", "--bench", missing}, out, err);
  EXPECT_EQ(out.str(), "Elevated: true\nScanning " + missing + " ...\n");
  EXPECT_EQ(err.str(), "ERROR: cannot access " + missing + " (No such file or directory)\n");
}

}  // namespace

/*
 * Tests hash_paths, which takes a HashJob (paths, optionally a worker count, an online-only check
 * and a progress callback) and returns one HashAnswer per path occurrence: the path with either a
 * hash or a message. Answers arrive in no fixed order, so each test sorts them by path before
 * comparing. Expected hashes come from analysis::hash_file, so the tests hold whatever hash it
 * computes, and the fixture writes its files into a temporary folder.
 */
#include "analysis/dupes/hash_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "analysis/hash_file.h"
#include "app/reply/json.h"
#include "support/temp_dir.h"

namespace dupes {
namespace {

class HashPathsTest : public ::testing::Test {
 protected:
  // Binary mode keeps the bytes as given; the temporary stream is closed at the end of the
  // statement, so the file is complete before its path is returned.
  std::string file_with(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.sub(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Orders by path only; std::sort is not stable, but duplicate paths carry equal answers here, so
  // their relative order cannot change a comparison.
  static std::vector<HashAnswer> sorted(std::vector<HashAnswer> answers) {
    std::sort(answers.begin(), answers.end(),
              [](const HashAnswer& a, const HashAnswer& b) { return a.path < b.path; });
    return answers;
  }

  TempDir dir_;
};

TEST_F(HashPathsTest, EveryOccurrenceIsAnsweredWithTheHashOfHashFile) {
  const std::string a = file_with("a", "same bytes");
  const std::string b = file_with("b", "same bytes");
  const std::string c = file_with("c", "other");
  // Path a is listed twice and gets two answers: duplicates are not merged. Sorted, the order is
  // a, a, b, c.
  const std::vector<HashAnswer> answers = sorted(hash_paths({.paths = {a, b, c, a}}));
  ASSERT_EQ(answers.size(), 4u);
  const std::string same = analysis::hash_file(a).text;
  EXPECT_EQ(answers[0], (HashAnswer{a, same, ""}));
  EXPECT_EQ(answers[1], (HashAnswer{a, same, ""}));
  EXPECT_EQ(answers[2], (HashAnswer{b, same, ""}));
  EXPECT_EQ(answers[3].hash, analysis::hash_file(c).text);
  EXPECT_NE(answers[3].hash, same);
}

TEST_F(HashPathsTest, WorkerCountsFromNoneToMoreThanPaths) {
  const std::string a = file_with("a", "x");
  for (unsigned workers : {1u, 8u}) {
    // Eight workers is more than the zero or one path given; an empty list still returns an empty
    // answer list.
    EXPECT_TRUE(hash_paths({.paths = {}, .workers = workers}).empty());
    EXPECT_EQ(hash_paths({.paths = {a}, .workers = workers}).size(), 1u);
  }
}

// A file that cannot be hashed gets its own message and the others go on; a pipe is refused
// before any read, so no worker waits for a writer.
TEST_F(HashPathsTest, FailuresAreAnswersOfTheirOwn) {
  const std::string fine = file_with("fine", "ok");
  const std::string missing = dir_.sub("missing");
  const std::string fifo = dir_.sub("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string cloud = file_with("cloud", "never read");
  // The check marks only cloud as online-only, so its bytes must not be read and its answer is a
  // message instead.
  HashJob job{.paths = {fine, missing, fifo, cloud}, .online_only = [&](const std::string& p) { return p == cloud; }};
  const std::vector<HashAnswer> answers = sorted(hash_paths(job));
  // Sorted by name within the same folder: cloud, fifo, fine, missing.
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0], (HashAnswer{cloud, "", analysis::kOnlineOnlyMessage}));
  EXPECT_EQ(answers[1], (HashAnswer{fifo, "", analysis::kNotRegularMessage}));
  EXPECT_FALSE(answers[2].hash.empty());
  EXPECT_EQ(answers[3], (HashAnswer{missing, "", "file not found — it may have moved since the scan"}));
}

TEST_F(HashPathsTest, ProgressAfterEveryFurther64MiBOfOneFile) {
  const std::string big = dir_.sub("big");
  const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // Marks fall at 64, 128 and 192 MiB of the 200 MiB file; 256 is never reached, and the 1000-byte
  // file reaches none.
  ASSERT_EQ(::ftruncate(fd, off_t(200) << 20), 0);  // sparse: no disk space used
  ::close(fd);
  const std::string small = file_with("small", std::string(1000, 'x'));

  // The progress callback may run on several workers at once, so the collected payloads are
  // guarded.
  std::mutex mutex;
  std::vector<std::string> payloads;
  HashJob job{.paths = {big, small}, .progress = [&](uint64_t mb, const std::string& path) {
                const std::lock_guard lock(mutex);
                payloads.push_back(hash_progress_payload(mb, path));
              }};
  ASSERT_EQ(hash_paths(job).size(), 2u);
  // The path as a JSON string, quotes included, as it appears in each payload.
  const std::string quoted = reply::encode(big);
  EXPECT_EQ(payloads, (std::vector<std::string>{R"({"mb":64,"path":)" + quoted + "}", R"({"mb":128,"path":)" + quoted + "}",
                                                R"({"mb":192,"path":)" + quoted + "}"}));
}

TEST_F(HashPathsTest, AnswersAreTriplesOfTexts) {
  // Each answer encodes as a three-element array of path, hash and message, empty texts kept.
  EXPECT_EQ(reply::encode(std::vector<HashAnswer>{{"/a", "00ff", ""}, {"/b", "", "why"}}),
            R"([["/a","00ff",""],["/b","","why"]])");
}

}  // namespace
}  // namespace dupes

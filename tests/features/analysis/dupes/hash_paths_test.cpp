#include "features/analysis/dupes/hash_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "features/analysis/hash_file.h"
#include "app/reply/json.h"
#include "app/state/state_for_tests.h"
#include "base/page_path.h"
#include "support/temp_dir.h"

namespace dupes {
namespace {

class HashPathsTest : public ::testing::Test {
 protected:
  std::string file_with(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.sub(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // A file of that many MiB of zeros, sparse: no disk space used.
  std::string sparse_file(const std::string& name, off_t mib) {
    const std::string path = dir_.sub(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, mib << 20), 0);
    ::close(fd);
    return path;
  }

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
  const std::vector<HashAnswer> answers = sorted(hash_paths({.paths = {a, b, c, a}}));
  ASSERT_EQ(answers.size(), 4u);
  const std::string same = analysis::hash_file(a).text;
  EXPECT_EQ(answers[0], (HashAnswer{a, same, ""}));
  EXPECT_EQ(answers[1], (HashAnswer{a, same, ""}));
  EXPECT_EQ(answers[2], (HashAnswer{b, same, ""}));
  EXPECT_EQ(answers[3].hash, analysis::hash_file(c).text);
  EXPECT_NE(answers[3].hash, same);
}

// A path that names no file - cut short for lying too deep, relative, or holding a NUL byte - is
// answered with why, and the other copies of its group are hashed beside it.
TEST_F(HashPathsTest, APathThatNamesNoFileIsAnsweredWithWhyBesideTheOthers) {
  const std::string copy = file_with("copy", "same bytes");
  const std::string cut = "\u2026/d2/copy";
  const std::string relative = "copy";
  const std::string with_nul = copy + std::string(1, '\0') + "x";
  const std::vector<HashAnswer> answers = sorted(hash_paths({.paths = {copy, cut, relative, with_nul}}));
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0], (HashAnswer{copy, analysis::hash_file(copy).text, ""}));
  EXPECT_EQ(answers[1], (HashAnswer{with_nul, "", *platform::page_path_fault(with_nul)}));
  EXPECT_EQ(answers[2], (HashAnswer{relative, "", "\"copy\" is not an absolute path"}));
  EXPECT_EQ(answers[3].path, cut);
  EXPECT_EQ(answers[3].hash, "");
  EXPECT_NE(answers[3].message.find("is cut short"), std::string::npos) << answers[3].message;
}

TEST_F(HashPathsTest, WorkerCountsFromNoneToMoreThanPaths) {
  const std::string a = file_with("a", "x");
  for (unsigned workers : {1u, 8u}) {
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
  HashJob job{.paths = {fine, missing, fifo, cloud}, .online_only = [&](const std::string& p) { return p == cloud; }};
  const std::vector<HashAnswer> answers = sorted(hash_paths(job));
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0], (HashAnswer{cloud, "", analysis::kOnlineOnlyMessage}));
  EXPECT_EQ(answers[1], (HashAnswer{fifo, "", analysis::kNotRegularMessage}));
  EXPECT_FALSE(answers[2].hash.empty());
  EXPECT_EQ(answers[3], (HashAnswer{missing, "", "file not found — it may have moved since the scan"}));
}

TEST_F(HashPathsTest, ProgressAfterEveryFurther64MiBOfOneFile) {
  const std::string big = sparse_file("big", 200);
  const std::string small = file_with("small", std::string(1000, 'x'));

  std::mutex mutex;
  std::vector<std::string> payloads;
  HashJob job{.paths = {big, small}, .progress = [&](uint64_t mb, const std::string& path) {
                const std::lock_guard lock(mutex);
                payloads.push_back(hash_progress_payload(mb, path));
              }};
  ASSERT_EQ(hash_paths(job).size(), 2u);
  const std::string quoted = reply::encode(big);
  EXPECT_EQ(payloads, (std::vector<std::string>{R"({"mb":64,"path":)" + quoted + "}", R"({"mb":128,"path":)" + quoted + "}",
                                                R"({"mb":192,"path":)" + quoted + "}"}));
}

// The page asks whether the paths are copies of each other, and a link's bytes are another
// file's: it is answered as a link, never with that file's hash.
TEST_F(HashPathsTest, ALinkIsNoCopyOfWhatItPointsAt) {
  const std::string target = file_with("target", "bytes");
  const std::string link = dir_.sub("link");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const std::vector<HashAnswer> answers = sorted(hash_paths({.paths = {target, link}}));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], (HashAnswer{link, "", analysis::kLinkMessage}));
  EXPECT_EQ(answers[1], (HashAnswer{target, analysis::hash_file(target).text, ""}));
}

// Cancels hash_token's flag at the first progress report.
class CancellingSink : public state::EventSink {
 public:
  explicit CancellingSink(state::AppState& state) : state_(state) {}
  void emit(std::string_view, std::string payload) override {
    const std::lock_guard lock(mutex_);
    payloads.push_back(std::move(payload));
    state::cancel_token(state_.hash_token);
  }
  std::mutex mutex_;
  std::vector<std::string> payloads;

 private:
  state::AppState& state_;
};

// Setting the shared flag stops the read in hand within 1 MiB and every claim after it: the
// command answers "cancelled", and a file cut short is never answered as hashed. The cancel
// empties the token, so the next command runs.
TEST_F(HashPathsTest, ACancelStopsTheCommandWithinOnePiece) {
  const std::string big = sparse_file("big", 200);
  const std::string small = file_with("small", "x");
  const std::unique_ptr<state::AppState> owned = state::AppStateForTests::make();
  CancellingSink sink(*owned);
  const state::App app{*owned, sink};
  EXPECT_EQ(hash_paths_command(app, {big, small}), reply::Answer::failure("cancelled"));
  EXPECT_EQ(sink.payloads, std::vector<std::string>{R"({"mb":64,"path":)" + reply::encode(big) + "}"});
  EXPECT_EQ(hash_paths_command(app, {small}), reply::Answer::of(hash_paths({.paths = {small}})));

  std::atomic<bool> cancel{false};
  const HashJob job{.paths = {big, small},
                    .progress = [&](uint64_t, const std::string&) { cancel = true; },
                    .workers = 1,
                    .cancel = &cancel};
  EXPECT_EQ(hash_paths(job), (std::vector<HashAnswer>{{big, "", analysis::kCancelledMessage}}));
}

TEST_F(HashPathsTest, AnswersAreTriplesOfTexts) {
  EXPECT_EQ(reply::encode(std::vector<HashAnswer>{{"/a", "00ff", ""}, {"/b", "", "why"}}),
            R"([["/a","00ff",""],["/b","","why"]])");
}

}  // namespace
}  // namespace dupes

#include "features/scan/scan_command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <stdexcept>
#include <thread>

#include "features/scan/index_commands.h"
#include "features/analysis/space/parent_rows.h"
#include "app/state/index_set.h"
#include "core/persist/persist.h"
#include "core/walk/scan_path.h"
#include "scan_fixture.h"
#include "support/index_check.h"

namespace scan {
namespace {

using scan_testing::eventually;

class ScanPath : public scan_testing::ScanFixture {
 protected:
  void SetUp() override {
    tree.write("a/one", 100);
    tree.write("a/b/two", 5000);
    tree.write("c", 1);
  }

  // The scan, and the cache save that a successful one starts: a later installation could take
  // the index out before its save gets to it, which would then write nothing.
  reply::Answer scan(const std::string& path, const JournalSource& journal, const WalkRunner& run = walk_here) {
    reply::Answer answer = scan_path(app, path, run, journal, joined_threads());
    expected_saves += answer.ok;
    EXPECT_TRUE(eventually([&] { return count_suffix("] index cached to disk") >= expected_saves; }));
    return answer;
  }

  mft::VolumeIndex& installed(uint32_t vol) { return state.indexes.lock()->at(vol); }  // single-threaded use

  live_testing::Tree tree;
};

TEST(CoveredMessage, NamesTheCoveringRootThreeTimes) {
  EXPECT_EQ(covered_message("/Users/ann", "/Users/ann/Documents"),
            "COVERED|/Users/ann|/Users/ann/Documents is already searchable inside the /Users/ann index. "
            "Rescan /Users/ann to refresh it.");
}

TEST_F(ScanPath, ALocationInsideAnInstalledOneStartsNothing) {
  testing_support::IndexBuilder b;
  b.file("x", 1, 4096);
  state::install_index(state, b.build("/Users/ann"));
  const WalkRunner must_not_walk = [](std::string, std::shared_ptr<mft::ScanProgress>) -> WalkResult {
    ADD_FAILURE() << "walked";
    return mft::ScanError{"walked"};
  };
  EXPECT_EQ(scan("/Users/ann/Documents/", history(7), must_not_walk),
            reply::Answer::failure(covered_message("/Users/ann", "/Users/ann/Documents")));
  EXPECT_EQ(scan("  ", history(7), must_not_walk), reply::Answer::failure("empty path"));
  EXPECT_TRUE(sink.events().empty());
  EXPECT_TRUE(state.monitors.lock()->empty());
}

TEST_F(ScanPath, APathWithANulByteOrARelativePathStartsNothing) {
  const WalkRunner must_not_walk = [](std::string, std::shared_ptr<mft::ScanProgress>) -> WalkResult {
    ADD_FAILURE() << "walked";
    return mft::ScanError{"walked"};
  };
  EXPECT_EQ(scan(tree.root() + std::string("/\0x", 3), history(7), must_not_walk),
            reply::Answer::failure("the path holds a NUL byte"));
  EXPECT_EQ(scan("../../etc", history(7), must_not_walk),
            reply::Answer::failure("\"../../etc\" is not an absolute path"));
  EXPECT_TRUE(sink.events().empty());
  EXPECT_TRUE(state.indexes.lock()->empty());
}

// Every spelling of one folder is that folder's location: a rescan under its id, never a second
// index beside it.
TEST_F(ScanPath, EverySpellingOfAFolderIsOneLocation) {
  tree.symlink(tree.at("a"), "link");
  ASSERT_TRUE(scan(tree.at("a"), history(std::nullopt)).ok);
  const std::string base = tree.root();
  for (const std::string& spelling : {base + "//a", base + "/./a", base + "/a/", base + "/link", base + "/a/b/.."}) {
    const reply::Answer answer = scan(spelling, history(std::nullopt));
    ASSERT_TRUE(answer.ok) << spelling << ": " << answer.text;
    EXPECT_EQ(answer.text.substr(0, 8), R"({"vol":1)") << spelling;
  }
  ASSERT_EQ(state.indexes.lock()->size(), 1u);
  EXPECT_EQ(installed(1).root, tree.at("a"));
}

// /x/a/../c names /x/c, which /x/a does not hold.
TEST_F(ScanPath, DotDotLeavesTheInstalledLocation) {
  tree.mkdir("d");
  tree.write("d/three", 1);
  ASSERT_TRUE(scan(tree.at("a"), history(std::nullopt)).ok);
  const reply::Answer answer = scan(tree.at("a") + "/../d", history(std::nullopt));
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(installed(2).root, tree.at("d"));
}

TEST_F(ScanPath, InstallsFollowsFromTheIdReadBeforeTheWalkAndAnswersTheStats) {
  const reply::Answer answer = scan(tree.root() + "/", history(7, 1234));
  ASSERT_TRUE(answer.ok) << answer.text;
  const mft::VolumeIndex& index = installed(1);
  EXPECT_EQ(answer.text, reply::encode(state::scan_stats(1, index, true)));
  EXPECT_EQ(index.root, tree.root());
  EXPECT_EQ(index.journal, (std::pair<uint64_t, uint64_t>{7, 1234}));
  EXPECT_EQ(index.position, 1234u);
  EXPECT_EQ(index.files, 3u);
  EXPECT_FALSE(index.restored);
  ASSERT_TRUE(eventually([&] { return count_suffix("] live monitoring started (inotify)") == 1; }));
  EXPECT_EQ(streams.since(), 1234u);
  EXPECT_TRUE(eventually([&] { return count_suffix("] index cached to disk") == 1; }));
  EXPECT_GE(emitted("scan-progress"), 1u);  // the first tick goes out at once
}

TEST_F(ScanPath, WithoutAHistoryTheIndexIsNotLive) {
  const reply::Answer answer = scan(tree.root(), history(std::nullopt));
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_NE(answer.text.find(R"("live":false)"), std::string::npos);
  EXPECT_FALSE(installed(1).journal);
  EXPECT_EQ(installed(1).position, 0u);
  EXPECT_TRUE(state.monitors.lock()->empty());
  EXPECT_FALSE(scan::list_indexed(state).at(0).live);
}

// The Disk Space view's first request after a scan finds the parent rows of the new index built.
TEST_F(ScanPath, AnswersWithTheParentRowsOfTheNewIndexBuilt) {
  ASSERT_TRUE(scan(tree.root(), history(std::nullopt)).ok);
  const mft::VolumeIndex& index = installed(1);
  const auto cache = state.parent_cache.lock();
  ASSERT_TRUE(cache->has_value());
  EXPECT_EQ((*cache)->vol, 1u);
  EXPECT_EQ((*cache)->rows, index.rows.size());
  EXPECT_EQ((*cache)->change_stamp, index.change_stamp);
  EXPECT_EQ(*(*cache)->parents, space::build_parent_rows(index));
}

TEST_F(ScanPath, ARescanKeepsTheVolumeIdAndEstimates) {
  ASSERT_TRUE(scan(tree.root(), history(7)).ok);
  join_threads();
  const uint64_t before = emitted("scan-progress");
  tree.write("a/three", 10);
  const reply::Answer again = scan(tree.root(), history(7, 2000));
  ASSERT_TRUE(again.ok) << again.text;
  join_threads();
  EXPECT_EQ(again.text.substr(0, 8), R"({"vol":1)");
  EXPECT_EQ(state.indexes.lock()->size(), 1u);
  EXPECT_EQ(installed(1).files, 4u);
  // The ticker of the rescan found the installed index: its first event already estimates.
  EXPECT_NE(payloads("scan-progress").at(before).find(R"("est":true)"), std::string::npos);
  EXPECT_EQ(emitted("index-removed"), 0u);
}

TEST_F(ScanPath, AnEnclosingScanAbsorbsAndAnnounces) {
  ASSERT_TRUE(scan(tree.at("a"), history(7)).ok);
  const reply::Answer answer = scan(tree.root(), history(7));
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(payloads("index-removed"), (std::vector<std::string>{R"({"root":")" + tree.at("a") + R"(","vol":1})"}));
  EXPECT_EQ(answer.text.substr(0, 8), R"({"vol":2)");
}

TEST_F(ScanPath, WalkFailuresAnswerTheirTextAndInstallNothing) {
  const std::pair<WalkRunner, std::string> cases[] = {
      {[](std::string, std::shared_ptr<mft::ScanProgress>) -> WalkResult { return mft::ScanError{"cannot read /x"}; },
       "cannot read /x"},
      {[](std::string, std::shared_ptr<mft::ScanProgress>) -> WalkResult { throw std::runtime_error("dropped"); },
       "scan task failed: dropped"},
  };
  for (const auto& [run, message] : cases) EXPECT_EQ(scan(tree.root(), history(7), run), reply::Answer::failure(message));
  EXPECT_TRUE(state.indexes.lock()->empty());
  EXPECT_TRUE(state.monitors.lock()->empty());
}

// Another scan installs the enclosing location while this walk runs: the walk's result would
// sit inside it, so it is refused with the message of a covered location.
TEST_F(ScanPath, ALocationCoveredWhileItWalkedInstallsNothing) {
  const WalkRunner covered_meanwhile = [&](std::string root, std::shared_ptr<mft::ScanProgress> progress) {
    EXPECT_TRUE(scan(tree.root(), history(std::nullopt)).ok);
    return walk_here(std::move(root), std::move(progress));
  };
  EXPECT_EQ(scan(tree.at("a"), history(7), covered_meanwhile),
            reply::Answer::failure(covered_message(tree.root(), tree.at("a"))));
  ASSERT_EQ(state.indexes.lock()->size(), 1u);
  EXPECT_EQ(installed(1).root, tree.root());
  EXPECT_TRUE(state.monitors.lock()->empty());
}

// `live` says that a monitor follows the volume, not only that one was started.
TEST_F(ScanPath, ListIndexedIsLiveOnlyWhileTheMonitorRuns) {
  ASSERT_TRUE(scan(tree.root(), history(7)).ok);
  ASSERT_TRUE(eventually([&] { return scan::list_indexed(state).at(0).live; }));
  streams.push({{tree.root(), live::kRootChanged, 5}});
  EXPECT_TRUE(eventually([&] { return count_suffix("] live monitoring ended") == 1; }));
  EXPECT_FALSE(scan::list_indexed(state).at(0).live);
  EXPECT_EQ(state.monitors.lock()->count(1), 1u);  // the entry stays until the volume is stopped
}

TEST_F(ScanPath, AMonitorWhoseStreamFailsIsNotLive) {
  JournalSource failing = history(7);
  failing.streams = [](const std::string&, uint64_t, double, live::BatchCallback) {
    return std::unique_ptr<live::EventStream>();
  };
  ASSERT_TRUE(scan(tree.root(), failing).ok);
  ASSERT_TRUE(eventually([&] { return count_suffix("] inotify stream could not be created") == 1; }));
  EXPECT_FALSE(scan::list_indexed(state).at(0).live);
}

// The stream of an installed location loses its queue while no page is open: the back end reads
// the location again on its own, beside the installed index, which stays searchable meanwhile,
// and the fresh index takes its place under the same volume id, followed anew.
class LostStream : public ScanPath {
 protected:
  void SetUp() override {
    ScanPath::SetUp();
    journal.launch = joined_threads();
    journal.rewalk = [this](std::string root, std::shared_ptr<mft::ScanProgress> progress) {
      ++rewalks;
      go.wait();
      return walk_here(std::move(root), std::move(progress));
    };
    ASSERT_TRUE(scan(tree.root(), journal).ok);
    first_bytes = installed(1).total_bytes;
    ASSERT_TRUE(eventually([&] { return streams.streaming(); }));
    // What the stream never told, before its queue is lost.
    tree.write("a/new", 300);
    tree.remove("c");
    tree.rename("a/b", "a/moved");
    tree.write("a/one", 7000);
    streams.push({{tree.root(), live::kMustScanSubDirs, 0}});
    ASSERT_TRUE(eventually([&] { return rewalks == 1; })) << "no re-read";
    ++expected_saves;  // the re-read saves the fresh index
  }

  void expect_mended() {
    ASSERT_TRUE(eventually([&] { return lines.count(line(tree.root(), "read again")) == 1; }));
    const mft::VolumeIndex disk = live_testing::scan(tree.root());
    {
      auto indexes = state.indexes.lock();
      ASSERT_EQ(indexes->size(), 1u);
      live_testing::expect_same_content(indexes->at(1), disk);
      live_testing::expect_same_times(indexes->at(1), disk);
    }
    EXPECT_TRUE(eventually([&] { return count_suffix("] live monitoring started (inotify)") == 2; }));
    EXPECT_EQ(rewalks, 1);
    EXPECT_EQ(emitted("rescan-needed"), 1u);
  }

  JournalSource journal = history(7);
  std::latch go{1};  // lets the re-read's walk go on
  std::atomic<int> rewalks = 0;
  uint64_t first_bytes = 0;
};

TEST_F(LostStream, WithNoPageOpenTheBackEndReadsTheLocationAgain) {
  EXPECT_EQ(installed(1).total_bytes, first_bytes) << "the index in place stays searchable during the re-read";
  EXPECT_EQ(lines.count(line(tree.root(), "reading the location again")), 1u);
  go.count_down();
  expect_mended();
}

// A page told "rescan-needed" asks for a scan: it waits for the running re-read, with no walk of
// its own, and answers the fresh index's summary.
TEST_F(LostStream, APagesRescanJoinsTheReadRunning) {
  const WalkRunner must_not_walk = [](std::string, std::shared_ptr<mft::ScanProgress>) -> WalkResult {
    ADD_FAILURE() << "a second walk";
    return mft::ScanError{"walked"};
  };
  reply::Answer page_answer;
  std::thread page([&] { page_answer = scan_path(app, tree.root(), must_not_walk, journal, joined_threads()); });
  EXPECT_TRUE(eventually([&] {
    return lines.count(line(tree.root(), "a scan of this location runs already: waiting for it")) == 1;
  }));
  go.count_down();
  page.join();
  expect_mended();
  ASSERT_TRUE(page_answer.ok) << page_answer.text;
  EXPECT_NE(page_answer.text.find(R"("files":3,)"), std::string::npos) << page_answer.text;
  EXPECT_EQ(page_answer.text.substr(0, 8), R"({"vol":1)");
}

// The user forgets the location while the back end reads it again: the fresh index is not
// installed, so the location does not come back, neither now nor from a cache at the next start.
TEST_F(LostStream, ALocationForgottenDuringTheReReadStaysForgotten) {
  ASSERT_EQ(forget_volume(state, 1), reply::Answer::null());
  --expected_saves;  // the re-read installs nothing, so it saves nothing
  go.count_down();
  ASSERT_TRUE(eventually([&] {
    return lines.count(line(tree.root(), "could not be read again: " + std::string(kForgottenMessage))) == 1;
  }));
  EXPECT_TRUE(state.indexes.lock()->empty());
  EXPECT_TRUE(state.monitors.lock()->empty());
  const std::optional<std::filesystem::path> cache = persist::file_for(tree.root());
  ASSERT_TRUE(cache);
  EXPECT_FALSE(std::filesystem::exists(*cache)) << "a cache of the forgotten location";
}

}  // namespace
}  // namespace scan

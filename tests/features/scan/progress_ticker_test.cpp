#include "features/scan/progress_ticker.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/state/recording_sink.h"
#include "app/state/state_for_tests.h"
#include "support/index_check.h"

namespace scan {
namespace {

mft::VolumeIndex index_of(const std::string& root, int files) {
  testing_support::IndexBuilder b;
  for (int i = 0; i < files; ++i) b.file("d/f" + std::to_string(i), 1, 4096);
  return b.build(root);
}

class Ticker : public ::testing::Test {
 protected:
  // Runs the ticker for `ticks` ticks, the walk counting `per_tick` entries between two.
  std::vector<std::string> run(const std::string& root, int ticks, uint64_t per_tick) {
    std::atomic<bool> done{false};
    int paused = 0;
    run_progress_ticker(app, root, progress, done, [&] {
      progress.entries += per_tick;
      if (++paused == ticks) done = true;
    });
    std::vector<std::string> out;
    for (const auto& [name, payload] : sink.events()) {
      EXPECT_EQ(name, "scan-progress");
      out.push_back(payload);
    }
    return out;
  }

  const std::unique_ptr<state::AppState> owned = state::AppStateForTests::make();
  state::AppState& state = *owned;
  testing_support::RecordingSink sink;
  state::App app{state, sink};
  mft::ScanProgress progress;
};

TEST_F(Ticker, AFirstScanShowsCountsOnly) {
  (*state.indexes.lock())[1] = index_of("/home/ann2", 3);  // another root of another length
  const std::vector<std::string> sent = run("/home/ann", 2, 5);
  ASSERT_EQ(sent.size(), 2u);  // one at once, one per pause; the tick that sees done sends nothing
  EXPECT_EQ(sent[0], R"({"entries":0,"est":false,"eta_s":null,"pct":255,"phase":0,"root":"/home/ann"})");
  EXPECT_EQ(sent[1], R"({"entries":5,"est":false,"eta_s":null,"pct":255,"phase":0,"root":"/home/ann"})");
}

TEST_F(Ticker, ARescanEstimatesAgainstTheInstalledIndexOfTheRoot) {
  (*state.indexes.lock())[1] = index_of("/Home/ANN", 9);  // 9 files + 1 folder
  const std::vector<std::string> sent = run("/home/ann", 3, 4);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1], R"({"entries":4,"est":true,"eta_s":null,"pct":40,"phase":0,"root":"/home/ann"})");
  EXPECT_EQ(sent[2], R"({"entries":8,"est":true,"eta_s":null,"pct":80,"phase":0,"root":"/home/ann"})");
}

TEST_F(Ticker, AnIndexInstalledDuringTheWalkIsFoundAtALaterTick) {
  std::atomic<bool> done{false};
  int paused = 0;
  run_progress_ticker(app, "/home/ann", progress, done, [&] {
    if (++paused == 1) (*state.indexes.lock())[1] = index_of("/home/ann", 3);
    progress.entries = 2;
    if (paused == 2) done = true;
  });
  ASSERT_EQ(sink.events().size(), 2u);
  EXPECT_EQ(sink.events()[1].second, R"({"entries":2,"est":true,"eta_s":null,"pct":50,"phase":0,"root":"/home/ann"})");
}

// The estimate of a rescan comes from the index of its own root; a root of another case stands
// in only where it is the one, and the fold is Unicode's.
TEST(ExpectedTotal, TheExactRootFirstThenTheOneFoldedAlike) {
  const struct {
    std::vector<std::pair<std::string, int>> installed;  // root, files (and one folder)
    std::string root;
    uint64_t total;
  } cases[] = {
      {{{"/Data", 4}, {"/data", 9}}, "/data", 10},
      {{{"/data", 9}, {"/Data", 4}}, "/Data", 5},
      {{{"/data/\xc3\x89t\xc3\xa9", 6}}, "/data/\xc3\xa9t\xc3\xa9", 7},  // Été for été
      {{{"/Data", 4}, {"/DATA", 6}}, "/data", 0},                             // which one: none
  };
  for (const auto& c : cases) {
    const auto owned = state::AppStateForTests::make();
    uint32_t vol = 1;
    for (const auto& [root, files] : c.installed) (*owned->indexes.lock())[vol++] = index_of(root, files);
    EXPECT_EQ(expected_total(*owned, c.root), c.total) << c.root;
  }
}

TEST(ExpectedTotal, SameLengthEqualIgnoringCase) {
  const auto owned = state::AppStateForTests::make();
  (*owned->indexes.lock())[3] = index_of("/Data", 4);
  EXPECT_EQ(expected_total(*owned, "/data"), 5u);
  EXPECT_EQ(expected_total(*owned, "/data/"), 0u);
  EXPECT_EQ(expected_total(*owned, "/dat"), 0u);
}

TEST(SpawnProgressTicker, TheFirstTickIsSentBeforeTheThreadRuns) {
  // A scan that ends before the ticker's thread first runs has still shown its start.
  const auto owned = state::AppStateForTests::make();
  testing_support::RecordingSink sink;
  const state::SharedFlag done = state::make_flag();
  std::function<void()> held;
  spawn_progress_ticker({*owned, sink}, "/x", std::make_shared<mft::ScanProgress>(), done,
                        [&](std::function<void()> task) { held = std::move(task); });
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].first, "scan-progress");
  done->store(true);
  held();  // the thread's pause, then it sees the done flag and sends nothing more
  EXPECT_EQ(sink.events().size(), 1u);
}

TEST(SpawnProgressTicker, NoThreadMeansOnlyTheFirstTickAndNoFailure) {
  const auto owned = state::AppStateForTests::make();
  testing_support::RecordingSink sink;
  const state::ThreadLauncher refuse = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  EXPECT_NO_THROW(spawn_progress_ticker({*owned, sink}, "/x", std::make_shared<mft::ScanProgress>(), state::make_flag(),
                                        refuse));
  EXPECT_EQ(sink.events().size(), 1u);
}

}  // namespace
}  // namespace scan

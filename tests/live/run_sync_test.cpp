/*
 * Tests monitor_mac::run_sync, which opens an event stream on the index's root from a given event
 * id, applies each batch to the index, reports each change to the sink and returns how many
 * changes it applied. Most tests queue batches on FakeStreams before the run, and the fixture's
 * run helper hands that factory in; the last test uses the real stream instead. Each test checks
 * the applied count, the index's position afterwards, the id the stream was asked to start from,
 * and the lines the sink or the log received.
 */
#include "live/run_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_stream.h"
#include "live/event_ids.h"
#include "live_fixture.h"

namespace {

using live::Event;
using live_testing::Lines;
using live_testing::Tree;
using namespace std::chrono_literals;

// count compares whole strings, so this must match the sink's text exactly.
constexpr char kRescanLine[] = "(deep re-check too large — rescan needed; skipping)";

class RunSync : public ::testing::Test {
 protected:
  // Runs once, before any test of the suite.
  static void SetUpTestSuite() { live_testing::use_private_settings(); }

  // A file of 1 << 20 = 1048576 bytes and one nested two folders deep, then a scan, so each test
  // starts from an index that matches the disk.
  void SetUp() override {
    tree.write("big", 1 << 20);
    tree.write("d/sub/f", 10);
    index = live_testing::scan(tree.root());
  }

  // A run on the fake stream, with the batches queued so far.
  uint64_t run(uint64_t since, double seconds, bool stop_at_history_done) {
    // The batches queued on streams before this call are what the stream delivers.
    return monitor_mac::run_sync(index, since, seconds, stop_at_history_done, sink, streams.factory());
  }

  std::string at(const std::string& rel) const { return tree.at(rel); }
  // The form of a log line, prefixed with the bracketed root, as Lines captures it.
  std::string line(const std::string& text) const { return "[" + tree.root() + "] " + text; }
  // Counts exact matches among the sink's changes, so a path reported twice shows as 2.
  size_t count(const std::string& text) const { return size_t(std::count(changes.begin(), changes.end(), text)); }

  Tree tree;
  mft::VolumeIndex index;
  live_testing::FakeStreams streams;
  std::vector<std::string> changes;
  // Keeps the sink's changes in arrival order.
  const monitor_mac::ChangeSink sink = [this](std::string text) { changes.push_back(std::move(text)); };
};

TEST_F(RunSync, AReplayOfNothingEndsAtHistoryDoneAndTakesItsId) {
  index.position = 40;
  streams.push({{tree.root(), live::kHistoryDone, 77}});
  // stop_at_history_done is true, so HistoryDone ends the run well before the 5 seconds; its id 77
  // becomes the position though no change is applied.
  EXPECT_EQ(run(40, 5, true), 0u);
  EXPECT_EQ(index.position, 77u);
  EXPECT_EQ(streams.since(), 40u);
  EXPECT_TRUE(changes.empty());
}

TEST_F(RunSync, AWatchWithoutActivityLeavesThePosition) {
  index.position = 40;
  // No event arrives in 0.3 s, so no id replaces the stored 40.
  EXPECT_EQ(run(live::kSinceNow, 0.3, false), 0u);
  EXPECT_EQ(index.position, 40u);
  EXPECT_EQ(streams.since(), live::kSinceNow);
}

// A change that arrives after HistoryDone: a watch applies it, a replay has ended. The watch's
// change comes right after HistoryDone, in the loop's next round; the replay's only once its
// stream is gone (or, should the replay wrongly go on, after a patience far beyond any slice).
TEST_F(RunSync, OnlyAReplayEndsAtHistoryDone) {
  for (const bool replay : {false, true}) {
    tree.write("late-" + std::to_string(replay), 10);
    const std::vector<Event> late = {{tree.root(), 0, 11}};
    std::atomic<bool> history_delivered = false;
    live::StreamFactory fake = streams.factory();
    // For a watch, the late event is queued only after the first batch has been handed on, so it
    // arrives after HistoryDone.
    const live::StreamFactory watching = [&](const std::string& root, uint64_t since, double latency,
                                             live::BatchCallback cb) {
      return fake(root, since, latency, [&, cb](const std::vector<Event>& batch) {
        cb(batch);
        if (!replay && !history_delivered) streams.push(late);
        history_delivered = true;
      });
    };
    streams.push({{tree.root(), live::kHistoryDone, 10}});
    // For a replay, the late event is queued only once HistoryDone has been delivered and the
    // stream is no longer streaming, or after 30 s.
    std::thread later([&] {
      if (!replay) return;
      for (auto give_up = std::chrono::steady_clock::now() + 30s;
           !(history_delivered && !streams.streaming()) && std::chrono::steady_clock::now() < give_up;)
        std::this_thread::sleep_for(1ms);
      streams.push(late);
    });
    // The replay gets 60 s, so only HistoryDone can end it promptly; the watch ends after its 3 s.
    const uint64_t applied = monitor_mac::run_sync(index, 5, replay ? 60 : 3, replay, sink, watching);
    later.join();
    EXPECT_EQ(applied, replay ? 0u : 1u) << replay;
    // A replay keeps HistoryDone's id 10; a watch takes the late event's 11.
    EXPECT_EQ(index.position, replay ? 10u : 11u) << replay;
  }
}

TEST_F(RunSync, ARescanRequestIsALinePerEventAndTheOthersStillApply) {
  tree.write("d/new", 10);
  tree.write("d/sub/g", 20);
  // Three must-scan events yield two rescan lines, and the re-check still applies the two new
  // files: run returns 2 and the position takes 13, HistoryDone's id.
  streams.push({{tree.root(), live::kMustScanSubDirs, 10}, {at("d"), live::kMustScanSubDirs, 11}});
  streams.push({{tree.root(), live::kMustScanSubDirs, 12}, {tree.root(), live::kHistoryDone, 13}});
  EXPECT_EQ(run(5, 5, true), 2u);
  EXPECT_EQ(count(kRescanLine), 2u);
  EXPECT_EQ(count("+ " + at("d/new")), 1u);
  EXPECT_EQ(count("+ " + at("d/sub/g")), 1u);  // from the pending folder d/sub
  EXPECT_EQ(index.position, 13u);
  // The index must equal a fresh scan of the tree, not only hold the two new rows.
  live_testing::expect_same_content(index, live_testing::scan(tree.root()));
}

TEST_F(RunSync, ThePositionBecomesTheHighestIdSeenWhateverItWas) {
  const struct {
    std::vector<uint64_t> ids;
    uint64_t position;
  } cases[] = {
      {{5, 9, 7}, 9},  // below the stored position of 1000: replaced all the same
      {{0, 0}, 1000},  // a stream that vouches for nothing leaves it
  };
  for (const auto& c : cases) {
    index.position = 1000;
    std::vector<Event> batch;
    // Events on d with the case's ids, then HistoryDone with id 0: ids 5, 9, 7 give 9, below the
    // stored 1000; ids 0 and 0 give no id, so 1000 stays.
    for (uint64_t id : c.ids) batch.push_back({at("d"), 0, id});
    batch.push_back({tree.root(), live::kHistoryDone, 0});
    streams.push(std::move(batch));
    run(1000, 5, true);
    EXPECT_EQ(index.position, c.position) << c.ids.size();
  }
}

class FailingStart final : public live::EventStream {
 public:
  // A stream that is made but whose start reports failure.
  bool start(live::RunLoop&) override { return false; }
};

TEST_F(RunSync, AStreamThatCannotBeHadChangesNothing) {
  const struct {
    const char* line;
    live::StreamFactory streams;
  } cases[] = {
      {"inotify stream could not be created",
       [](const std::string&, uint64_t, double, live::BatchCallback) { return nullptr; }},
      {"inotify stream failed to start",
       [](const std::string&, uint64_t, double, live::BatchCallback) { return std::make_unique<FailingStart>(); }},
  };
  index.position = 40;
  for (const auto& c : cases) {
    Lines lines;
    // Either failure makes run_sync return 0 with exactly one log line naming the root.
    EXPECT_EQ(monitor_mac::run_sync(index, 5, 5, true, sink, c.streams), 0u) << c.line;
    EXPECT_EQ(lines.all(), std::vector<std::string>{line(c.line)});
  }
  EXPECT_EQ(index.position, 40u);
  EXPECT_TRUE(changes.empty());
}

TEST_F(RunSync, TheStreamFollowsTheRootWithAShortLatency) {
  double latency = 0;
  std::string root;
  live::StreamFactory fake = streams.factory();
  streams.push({{tree.root(), live::kHistoryDone, 1}});
  monitor_mac::run_sync(index, 5, 5, true, sink,
                        [&](const std::string& r, uint64_t since, double l, live::BatchCallback cb) {
                          root = r, latency = l;
                          return fake(r, since, l, std::move(cb));
                        });
  EXPECT_EQ(root, tree.root());
  // The factory receives the index's root and a latency of 0.2.
  EXPECT_EQ(latency, 0.2);
}

// The real stream: what changed while nothing watched is found by a replay from the position
// stored before.
TEST_F(RunSync, AReplayFromAStoredPositionFindsWhatChangedMeanwhile) {
  // The id is taken before the changes are made, so a replay from it must report all of them.
  const uint64_t stored = live::current_event_id();
  index.position = stored;
  tree.write("d/sub/while-away", 300);
  tree.remove("d/sub/f");
  tree.write("d/added/x", 5000);
  const uint64_t applied = monitor_mac::run_sync(index, stored, 60, true, sink);
  live_testing::expect_same_content(index, live_testing::scan(tree.root()));
  // Each applied change reaches the sink as one line.
  EXPECT_EQ(applied, changes.size());
  EXPECT_EQ(count("+ " + at("d/sub/while-away")), 1u);
  EXPECT_EQ(count("- " + at("d/sub/f")), 1u);
  // The new folder is reported as well as the file inside it.
  EXPECT_EQ(count("+ " + at("d/added")), 1u);
  EXPECT_EQ(count("+ " + at("d/added/x")), 1u);
  EXPECT_GT(index.position, stored);
}

}  // namespace

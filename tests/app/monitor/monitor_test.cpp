#include "app/monitor/monitor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "features/scan/index_commands.h"
#include "app/state/index_set.h"
#include "app/state/recording_sink.h"
#include "app/state/state_for_tests.h"
#include "live/fake_stream.h"
#include "live/event_ids.h"
#include "live/live_fixture.h"

namespace {

using live::Event;
using live_testing::Lines;
using live_testing::Tree;
using namespace std::chrono_literals;

constexpr uint32_t kVol = 1;

bool eventually(const std::function<bool()>& done) {
  for (auto deadline = std::chrono::steady_clock::now() + 10s; !done(); std::this_thread::sleep_for(5ms))
    if (std::chrono::steady_clock::now() > deadline) return false;
  return true;
}

class Monitor : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { live_testing::use_private_settings(); }

  void SetUp() override {
    tree.write("big", 1 << 20);
    tree.write("d/sub/f", 10);
    tree.write("d/g", 10);
    (*state.indexes.lock())[kVol] = live_testing::scan(tree.root());
    ctx.diff = monitor_mac::build_diff_state((*state.indexes.lock())[kVol]);
  }

  // Waits for the cache save that a caught-up replay starts: it uses `state` until it has released
  // `indexes`, which it holds while it writes its line.
  void TearDown() override {
    if (lines.count_prefix(line("replay caught up — ")) > 0) {
      EXPECT_TRUE(eventually([&] { return lines.count(line("index cached to disk")) > 0; }));
      (void)state.indexes.lock();
    }
  }

  std::string line(const std::string& text) const { return "[" + tree.root() + "] " + text; }
  std::string at(const std::string& rel) const { return tree.at(rel); }
  uint64_t position() { return (*state.indexes.lock())[kVol].position; }
  mft::VolumeIndex& index() { return (*state.indexes.lock())[kVol]; }  // for single-threaded tests

  size_t emitted(const std::string& name) const {
    size_t n = 0;
    for (const auto& [event, payload] : sink.events()) n += event == name;
    return n;
  }

  Lines lines;
  Tree tree;
  const std::unique_ptr<state::AppState> owned_state = state::AppStateForTests::make();
  state::AppState& state = *owned_state;
  testing_support::RecordingSink sink;
  state::App app{state, sink};
  live::RunLoop loop;
  // The monitor's clock, which moves only when a test moves it.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
  monitor_mac::AppCtx ctx{app, kVol, tree.root(), state::make_flag(), now, {}, 0, false, &loop, [this] { return now; }};
};

TEST_F(Monitor, ABatchOfOnlyHistoryDoneRaisesThePositionAndSaves) {
  monitor_mac::app_callback(ctx, {{tree.root(), live::kHistoryDone, 777}});
  EXPECT_EQ(position(), 777u);
  EXPECT_EQ(emitted("index-update"), 0u);
  EXPECT_EQ(lines.count(line("replay caught up — 0 change(s) applied while away")), 1u);
  EXPECT_TRUE(eventually([&] { return lines.count(line("index cached to disk")) == 1; }));
  monitor_mac::app_callback(ctx, {{tree.root(), live::kHistoryDone, 778}});
  EXPECT_EQ(lines.count(line("replay caught up — 0 change(s) applied while away")), 1u);
}

// What a stream sends when it cannot vouch for the stored id: the replay still ends (its line and
// the save), but the position stays where it was, so the saved cache never claims more.
TEST_F(Monitor, AReplayWithoutIdsCatchesUpWithoutMovingThePosition) {
  index().position = 50;
  monitor_mac::app_callback(ctx, {{tree.root(), live::kMustScanSubDirs, 0}, {tree.root(), live::kHistoryDone, 0}});
  EXPECT_EQ(position(), 50u);
  EXPECT_EQ(lines.count(line("too many dropped events to replay — requesting rescan")), 1u);
  EXPECT_EQ(lines.count(line("replay caught up — 0 change(s) applied while away")), 1u);
  EXPECT_TRUE(eventually([&] { return lines.count(line("index cached to disk")) == 1; }));
  EXPECT_EQ(position(), 50u);
}

TEST_F(Monitor, AnEventWithIdZeroLeavesThePosition) {
  index().position = 50;
  tree.write("d/new", 10);
  monitor_mac::app_callback(ctx, {{at("d"), 0, 0}});
  EXPECT_EQ(position(), 50u);
  EXPECT_EQ(lines.count(line("+ " + at("d/new"))), 1u);
  monitor_mac::app_callback(ctx, {{at("d"), 0, 60}});
  EXPECT_EQ(position(), 60u);
}

TEST_F(Monitor, RootChangedStillDiffsThePendingFoldersAndEnds) {
  tree.write("d/sub/nested", 10);
  tree.write("d/late", 10);
  now += 1s;
  monitor_mac::app_callback(
      ctx, {{at("d"), live::kMustScanSubDirs, 10}, {tree.root(), live::kRootChanged, 11}, {at("d"), 0, 12}});
  EXPECT_EQ(lines.count(line("+ " + at("d/sub/nested"))), 1u);  // from the pending folder d/sub
  EXPECT_EQ(lines.count(line("watched root moved or deleted — monitoring ended")), 1u);
  EXPECT_TRUE(loop.stopped());
  EXPECT_EQ(position(), 11u);  // the ids of the events met; the one after RootChanged is not
  EXPECT_EQ(emitted("index-update"), 1u);
}

TEST_F(Monitor, ARescanRequestDropsThePendingFolders) {
  tree.write("d/sub/nested", 10);
  monitor_mac::app_callback(ctx, {{at("d"), live::kMustScanSubDirs, 10}, {tree.root(), live::kMustScanSubDirs, 11},
                                  {at("d"), 0, 12}});
  EXPECT_EQ(lines.count(line("+ " + at("d/sub/nested"))), 0u);
  EXPECT_EQ(lines.count(line("too many dropped events to replay — requesting rescan")), 1u);
  EXPECT_TRUE(ctx.stop->load());
  EXPECT_TRUE(loop.stopped());
  EXPECT_EQ(position(), 12u);
  ASSERT_EQ(emitted("rescan-needed"), 1u);
  EXPECT_EQ(sink.events().back().second, "{\"root\":\"" + tree.root() + "\",\"vol\":1}");
}

TEST_F(Monitor, IndexUpdateIsSentAtMostEvery300Ms) {
  tree.write("d/one", 10);
  now += 299ms;
  monitor_mac::app_callback(ctx, {{at("d"), 0, 1}});  // within 300 ms of the monitor's start
  EXPECT_EQ(emitted("index-update"), 0u);
  now += 1ms;
  tree.write("d/two", 10);
  monitor_mac::app_callback(ctx, {{at("d"), 0, 2}});
  ASSERT_EQ(emitted("index-update"), 1u);
  const mft::VolumeIndex& ix = index();
  EXPECT_EQ(sink.events().back().second, "{\"vol\":1,\"root\":\"" + tree.root() + "\",\"files\":" +
                                             std::to_string(ix.files) + ",\"dirs\":" + std::to_string(ix.dirs) +
                                             ",\"total_bytes\":" + std::to_string(ix.total_bytes) + ",\"changes\":2}");
  now += 299ms;
  tree.write("d/three", 10);
  monitor_mac::app_callback(ctx, {{at("d"), 0, 3}});  // within 300 ms of the last update
  EXPECT_EQ(emitted("index-update"), 1u);
  now += 1s;
  monitor_mac::app_callback(ctx, {{at("d"), 0, 4}});  // nothing changed: nothing to announce
  EXPECT_EQ(emitted("index-update"), 1u);
  tree.write("d/four", 10);
  monitor_mac::app_callback(ctx, {{at("d"), 0, 5}});  // the change held back and this one
  ASSERT_EQ(emitted("index-update"), 2u);
  EXPECT_TRUE(sink.events().back().second.ends_with(",\"changes\":4}")) << sink.events().back().second;
}

// The last of a quick run of changes is announced when the 300 ms end, by the loop's timer, not
// only with a later change that may never come; a batch that announced first leaves it nothing.
TEST_F(Monitor, ChangesInsideTheWindowAreAnnouncedWhenItEnds) {
  const auto run_loop_until = [this](size_t updates) {
    for (auto until = std::chrono::steady_clock::now() + 30s;
         emitted("index-update") < updates && std::chrono::steady_clock::now() < until;)
      loop.run_for(10ms);
  };
  tree.write("d/one", 10);
  now += 299ms;
  monitor_mac::app_callback(ctx, {{at("d"), 0, 1}});
  EXPECT_EQ(emitted("index-update"), 0u);
  run_loop_until(1);
  ASSERT_EQ(emitted("index-update"), 1u);
  EXPECT_TRUE(sink.events().back().second.ends_with(",\"changes\":1}")) << sink.events().back().second;

  now += 100ms;
  tree.write("d/two", 10);
  monitor_mac::app_callback(ctx, {{at("d"), 0, 2}});  // owed, its timer 200 ms on
  now += 300ms;
  tree.write("d/three", 10);
  monitor_mac::app_callback(ctx, {{at("d"), 0, 3}});  // due: announces both
  ASSERT_EQ(emitted("index-update"), 2u);
  loop.run_for(250ms);  // past the timer, which fires before the run ends
  EXPECT_EQ(emitted("index-update"), 2u);
  EXPECT_TRUE(sink.events().back().second.ends_with(",\"changes\":3}")) << sink.events().back().second;
}

// The count of folders the stream does not follow is news for the pages, as a change is: it goes
// out with the counters, within the same 300 ms window, and its end is told too.
TEST_F(Monitor, TheFoldersNotFollowedGoOutWithTheCounters) {
  now += 1s;
  monitor_mac::following_changed(ctx, {1204, live::Unwatched::kWatchLimit});
  ASSERT_EQ(emitted("index-update"), 1u);
  const mft::VolumeIndex& ix = index();
  const std::string counters = "{\"vol\":1,\"root\":\"" + tree.root() + "\",\"files\":" + std::to_string(ix.files) +
                               ",\"dirs\":" + std::to_string(ix.dirs) + ",\"total_bytes\":" +
                               std::to_string(ix.total_bytes) + ",\"changes\":0";
  EXPECT_EQ(sink.events().back().second, counters + ",\"unfollowed\":1204,\"unfollowed_reason\":\"watch_limit\"}");
  now += 1s;
  monitor_mac::following_changed(ctx, {3, live::Unwatched::kNoMemory});
  EXPECT_EQ(sink.events().back().second, counters + ",\"unfollowed\":3,\"unfollowed_reason\":\"memory\"}");
  now += 100ms;
  monitor_mac::following_changed(ctx, {});  // within the window: owed to the loop's timer
  EXPECT_EQ(emitted("index-update"), 2u);
  EXPECT_EQ(lines.count(line("every folder is followed again")), 1u);
  for (auto until = std::chrono::steady_clock::now() + 30s;
       emitted("index-update") < 3 && std::chrono::steady_clock::now() < until;)
    loop.run_for(10ms);
  ASSERT_EQ(emitted("index-update"), 3u);
  EXPECT_EQ(sink.events().back().second, counters + "}");
}

TEST_F(Monitor, AForgottenOrStoppedMonitorTouchesNothing) {
  tree.write("d/new", 10);
  ctx.stop->store(true);
  monitor_mac::app_callback(ctx, {{at("d"), 0, 5}});
  EXPECT_TRUE(loop.stopped());
  EXPECT_EQ(position(), 0u);
  ctx.stop->store(false);
  state.indexes.lock()->erase(kVol);
  monitor_mac::app_callback(ctx, {{at("d"), 0, 5}});
  EXPECT_EQ(lines.count(line("+ " + at("d/new"))), 0u);
}

// The monitor thread, with a fake stream.
class MonitorThread : public Monitor {
 protected:
  void TearDown() override {
    state::stop_monitor(state, kVol);
    EXPECT_TRUE(eventually([&] { return lines.count(line("live monitoring ended")) == started_; }));
  }
  void start(live_testing::FakeStreams& streams, uint64_t since = 1) {
    monitor_mac::start_monitor_mac(app, state, kVol, tree.root(), since, streams.factory());
    ++started_;
    ASSERT_TRUE(eventually([&] { return lines.count(line("live monitoring started (inotify)")) == started_; }));
  }
  size_t started_ = 0;
};

TEST_F(MonitorThread, StartingAMonitorStopsTheOneBefore) {
  live_testing::FakeStreams first, second;
  start(first);
  start(second, 2);
  EXPECT_TRUE(eventually([&] { return lines.count(line("live monitoring ended")) == 1; }));
  EXPECT_EQ(second.since(), 2u);
  ASSERT_EQ(state.run_loops.lock()->count(kVol), 1u);  // the newer thread's entry stays
  tree.write("d/new", 10);
  first.push({{at("d"), 0, 9}});
  second.push({{at("d"), 0, 10}});
  EXPECT_TRUE(eventually([&] { return position() == 10; }));
  EXPECT_EQ(lines.count(line("+ " + at("d/new"))), 1u);
}

TEST_F(MonitorThread, AnIndexReplacedMeanwhileIsLeftAlone) {
  live_testing::FakeStreams streams;
  start(streams);
  {
    auto indexes = state.indexes.lock();  // as installing a new index does
    state::stop_monitor(state, kVol);
    (*indexes)[kVol] = live_testing::scan(tree.root());
  }
  tree.write("d/new", 10);
  streams.push({{at("d"), 0, 9}});
  EXPECT_TRUE(eventually([&] { return lines.count(line("live monitoring ended")) == 1; }));
  EXPECT_EQ(position(), 0u);
  EXPECT_EQ(lines.count(line("+ " + at("d/new"))), 0u);
}

// Standard error put on a file of the followed tree, for as long as it lives.
class StandardErrorIn {
 public:
  explicit StandardErrorIn(const std::string& file)
      : saved_(::dup(STDERR_FILENO)), file_(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)) {
    ::dup2(file_, STDERR_FILENO);
  }
  ~StandardErrorIn() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(file_);
  }

 private:
  int saved_;
  int file_;
};

// The monitor knows the file its lines go to: that file's changes are indexed without a line,
// which would change it again.
TEST_F(MonitorThread, ChangesOfItsOwnStandardErrorFileAreNotReported) {
  tree.write("d/stderr.txt", 0);
  (*state.indexes.lock())[kVol] = live_testing::scan(tree.root());
  {
    const StandardErrorIn redirected(at("d/stderr.txt"));
    live_testing::FakeStreams streams;
    start(streams);
    ASSERT_EQ(::write(STDERR_FILENO, "a line\n", 7), 7);
    tree.write("d/g", 20);
    streams.push({{at("d"), 0, 9}});
    ASSERT_TRUE(eventually([&] { return position() == 9; }));
  }
  EXPECT_EQ(lines.count(line("~ " + at("d/g") + " (20 bytes)")), 1u);
  EXPECT_EQ(lines.count_prefix(line("~ " + at("d/stderr.txt"))), 0u);
  const auto indexes = state.indexes.lock();
  live_testing::expect_same_content(indexes->at(kVol), live_testing::scan(tree.root()));
}

// A stop that comes while the stream is made, before it starts: nothing runs, nothing stays
// registered, and the lines still begin and end the monitor.
TEST_F(MonitorThread, AStopBeforeTheStreamStartsStillStartsAndEndsTheLines) {
  live_testing::FakeStreams streams;
  live::StreamFactory stopping = [&, made = streams.factory()](const std::string& root, uint64_t since,
                                                               double latency, live::BatchCallback cb) {
    state::stop_monitor(state, kVol);
    return made(root, since, latency, std::move(cb));
  };
  monitor_mac::start_monitor_mac(app, state, kVol, tree.root(), 1, stopping);
  ++started_;
  ASSERT_TRUE(eventually([&] { return lines.count(line("live monitoring ended")) == 1; }));
  EXPECT_EQ(lines.count(line("live monitoring started (inotify)")), 1u);
  EXPECT_EQ(state.run_loops.lock()->count(kVol), 0u);
}

// A stream that fails in an unforeseen way when it starts.
class ThrowingStream final : public live::EventStream {
 public:
  bool start(live::RunLoop&) override { throw std::runtime_error("no"); }
};

TEST_F(MonitorThread, AFailureInsideTheThreadEndsOnlyTheMonitor) {
  const std::vector<std::pair<const char*, live::StreamFactory>> failures{
      {"making the stream",
       [](const std::string&, uint64_t, double, live::BatchCallback) -> std::unique_ptr<live::EventStream> {
         throw std::bad_alloc();
       }},
      {"starting the stream", [](const std::string&, uint64_t, double, live::BatchCallback) {
         return std::unique_ptr<live::EventStream>(std::make_unique<ThrowingStream>());
       }}};
  size_t failed = 0;
  for (const auto& [what, streams] : failures) {
    monitor_mac::start_monitor_mac(app, state, kVol, tree.root(), 1, streams);
    ++failed;
    ASSERT_TRUE(eventually([&] { return lines.count(line("inotify stream could not be created")) == failed; }))
        << what;
    EXPECT_EQ(state.run_loops.lock()->count(kVol), 0u) << what;
  }
  EXPECT_EQ(lines.count_prefix(line("live monitoring")), 0u);
}

// Holds the monitor thread at one step until the test lets it go.
struct Hold {
  std::latch reached{1};
  std::latch go{1};
  void here() {
    reached.count_down();
    go.wait();
  }
};

// A stream that is held when it starts (as while it places its watches), or that cannot start.
class HeldStream final : public live::EventStream {
 public:
  HeldStream(std::unique_ptr<live::EventStream> inner, Hold* hold) : inner_(std::move(inner)), hold_(hold) {}
  bool start(live::RunLoop& loop) override {
    if (!hold_) return false;
    hold_->here();
    return inner_->start(loop);
  }

 private:
  std::unique_ptr<live::EventStream> inner_;
  Hold* hold_;
};

// `live` is true from the moment the monitor is started, also while its thread is still making
// its stream or placing its watches, until it is stopped.
TEST_F(MonitorThread, IsLiveFromItsStartUntilItStops) {
  for (const char* step : {"making its stream", "starting its stream"}) {
    live_testing::FakeStreams fake;
    Hold hold;
    const bool in_factory = std::string(step) == "making its stream";
    live::StreamFactory held = [&, made = fake.factory()](const std::string& root, uint64_t since, double latency,
                                                          live::BatchCallback cb) {
      if (in_factory) hold.here();
      std::unique_ptr<live::EventStream> stream = made(root, since, latency, std::move(cb));
      return in_factory ? std::move(stream) : std::make_unique<HeldStream>(std::move(stream), &hold);
    };
    monitor_mac::start_monitor_mac(app, state, kVol, tree.root(), 1, held);
    ++started_;
    hold.reached.wait();
    EXPECT_TRUE(scan::list_indexed(state).at(0).live) << step;
    hold.go.count_down();
    ASSERT_TRUE(eventually([&] { return lines.count(line("live monitoring started (inotify)")) == started_; }));
    EXPECT_TRUE(scan::list_indexed(state).at(0).live) << step;
    state::stop_monitor(state, kVol);
    EXPECT_FALSE(scan::list_indexed(state).at(0).live) << step;
    ASSERT_TRUE(eventually([&] { return lines.count(line("live monitoring ended")) == started_; }));
  }
}

// What the stream does not follow is listed with the index while the monitor runs.
TEST_F(MonitorThread, TheIndexListTellsTheFoldersNotFollowed) {
  live_testing::FakeStreams streams;
  start(streams);
  streams.report({1204, live::Unwatched::kWatchLimit});
  EXPECT_TRUE(eventually([&] {
    return scan::list_indexed(state).at(0).following == live::Following{1204, live::Unwatched::kWatchLimit};
  }));
  EXPECT_TRUE(eventually([&] { return emitted("index-update") == 1; }));  // after the monitor's first 300 ms
  EXPECT_TRUE(sink.events().back().second.ends_with(",\"unfollowed\":1204,\"unfollowed_reason\":\"watch_limit\"}"));
  streams.report({});
  EXPECT_TRUE(eventually([&] { return lines.count(line("every folder is followed again")) == 1; }));
  EXPECT_EQ(scan::list_indexed(state).at(0).following, live::Following{});
}

// A stream that lost its queue, or ended for an error, is mended by the back end: the monitor
// gives up, tells the pages and asks for the re-read. A monitor that is stopped asks for nothing.
TEST_F(MonitorThread, ALostStreamAsksTheBackEndToReadTheLocationAgain) {
  std::atomic<int> mends = 0;
  const struct Case {
    const char* name;
    std::function<void(live_testing::FakeStreams&)> lose;
    const char* line;
  } cases[] = {
      {"a lost queue", [&](live_testing::FakeStreams& s) { s.push({{tree.root(), live::kMustScanSubDirs, 5}}); },
       "too many dropped events to replay — requesting rescan"},
      {"an error that ends the stream", [](live_testing::FakeStreams& s) { s.end(); },
       "the event stream ended — reading the location again"},
  };
  int lost = 0;
  for (const Case& c : cases) {
    live_testing::FakeStreams streams;
    monitor_mac::start_monitor_mac(app, state, kVol, tree.root(), 1, streams.factory(), [&] { ++mends; });
    ++started_;
    ASSERT_TRUE(eventually([&] { return streams.streaming(); })) << c.name;
    c.lose(streams);
    ++lost;
    ASSERT_TRUE(eventually([&] { return lines.count(line("live monitoring ended")) == started_; })) << c.name;
    EXPECT_EQ(lines.count(line(c.line)), 1u) << c.name;
    EXPECT_EQ(mends, lost) << c.name;
    EXPECT_EQ(emitted("rescan-needed"), size_t(lost)) << c.name;
    EXPECT_FALSE(scan::list_indexed(state).at(0).live) << c.name;
  }
  live_testing::FakeStreams streams;
  monitor_mac::start_monitor_mac(app, state, kVol, tree.root(), 1, streams.factory(), [&] { ++mends; });
  ++started_;
  ASSERT_TRUE(eventually([&] { return streams.streaming(); }));
  state::stop_monitor(state, kVol);
  ASSERT_TRUE(eventually([&] { return lines.count(line("live monitoring ended")) == started_; }));
  EXPECT_EQ(mends, lost);
}

TEST_F(MonitorThread, AMonitorWhoseStreamCannotStartIsNotLive) {
  live_testing::FakeStreams fake;
  live::StreamFactory failing = [made = fake.factory()](const std::string& root, uint64_t since, double latency,
                                                        live::BatchCallback cb) {
    return std::make_unique<HeldStream>(made(root, since, latency, std::move(cb)), nullptr);
  };
  monitor_mac::start_monitor_mac(app, state, kVol, tree.root(), 1, failing);
  ASSERT_TRUE(eventually([&] { return lines.count(line("inotify stream failed to start")) == 1; }));
  EXPECT_FALSE(scan::list_indexed(state).at(0).live);
  EXPECT_EQ(state.run_loops.lock()->count(kVol), 0u);
  EXPECT_EQ(state.monitors.lock()->count(kVol), 1u);  // the entry stays until the volume is stopped
}

// Changes made while no monitor ran are replayed from the stored id: the index restored at
// start-up becomes current again.
TEST_F(MonitorThread, AResumedMonitorBringsARestoredIndexUpToDate) {
  const uint64_t stored = live::current_event_id();
  index().position = stored;
  tree.write("d/sub/while-away", 300);
  tree.remove("d/g");
  tree.write("d/added/x", 5000);
  tree.rename("d/sub", "d/moved");
  monitor_mac::start_monitor_mac(app, state, kVol, tree.root(), stored);
  ++started_;
  EXPECT_TRUE(eventually([&] { return lines.count(line("index cached to disk")) == 1; }));
  EXPECT_EQ(lines.count_prefix(line("replay caught up — ")), 1u);
  auto indexes = state.indexes.lock();
  live_testing::expect_same_content((*indexes)[kVol], live_testing::scan(tree.root()));
  EXPECT_GT((*indexes)[kVol].position, stored);
}

}  // namespace

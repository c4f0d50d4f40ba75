#include "live/inotify_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>


#include "core/persist/persist.h"
#include "live/diff_dir.h"
#include "live/handle_event.h"
#include "churn.h"
#include "live_fixture.h"
#include "manual_revisits.h"
#include "row_differences.h"

namespace {

using live::Event;
using live_testing::Lines;
using live_testing::Tree;
using namespace std::chrono_literals;

// A stream on a real tree whose batches are applied to an index of it, as the monitor does.
class LiveStream : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { live_testing::use_private_settings(); }

  void SetUp() override { tree.mkdir("d"); }

  void start(uint64_t since = live::kSinceNow, double latency = 0.05,
             std::unique_ptr<live::MountSource> mounts = live::system_mount_source()) {
    ix = live_testing::scan(tree.root());
    state = monitor_mac::build_diff_state(ix);
    resume(since, latency, nullptr, live::InotifyWatcher::add_watch_by_fd, std::move(mounts));
  }

  // A new stream (on a loop of its own, as each monitor thread has) applying to the same index.
  void resume(uint64_t since, double latency = 0.05, live::EventClock* ids = nullptr,
              live::InotifyWatcher::AddWatch add_watch = live::InotifyWatcher::add_watch_by_fd,
              std::unique_ptr<live::MountSource> mounts = live::system_mount_source()) {
    stream.reset();
    loop = std::make_unique<live::RunLoop>();
    events.clear();
    rescans = 0;
    last_id = 0;
    followings.clear();
    stream = std::make_unique<live::InotifyStream>(
        tree.root(), since, latency, [this](const std::vector<Event>& batch) { apply(batch); }, ids ? *ids : clock,
        std::move(add_watch), std::move(mounts), revisits.clock());
    stream->on_following([this](const live::Following& now) { followings.push_back(now); });
    ASSERT_TRUE(stream->start(*loop));
  }

  void apply(const std::vector<Event>& batch) {
    for (const Event& e : batch) {
      if (e.id != 0) {
        EXPECT_GT(e.id, last_id) << e.path;
        last_id = e.id;
      }
      events.push_back(e);
    }
    monitor_mac::begin_batch(state);
    for (const Event* event : monitor_mac::apply_order(batch)) {
      const Event& e = *event;
      if (e.flags & (live::kHistoryDone | live::kRootChanged)) continue;
      monitor_mac::PendingDirs pending;
      auto sink = [](std::string) {};
      if (monitor_mac::handle_event(ix, state, e.path, e.flags, pending, sink).rescan) ++rescans;
      monitor_mac::diff_pending(ix, state, pending, sink);
    }
  }

  // Runs the loop until `done` holds; false after `limit`.
  bool run_until(const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
    for (auto deadline = std::chrono::steady_clock::now() + limit; !done();) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop->run_for(20ms);
    }
    return true;
  }

  // Waits until the index equals a fresh scan of the tree, then checks it in full, times included.
  void expect_catches_up() {
    EXPECT_TRUE(run_until([&] {
      const mft::VolumeIndex disk = live_testing::scan(tree.root());
      return live_testing::same_content(ix, disk) && live_testing::same_times(ix, disk);
    })) << "the index never caught up with the disk";
    const mft::VolumeIndex disk = live_testing::scan(tree.root());
    live_testing::expect_same_content(ix, disk);
    live_testing::expect_same_times(ix, disk);
  }

  size_t count(uint32_t flag) const {
    size_t n = 0;
    for (const Event& e : events) n += (e.flags & flag) != 0;
    return n;
  }
  bool saw(uint32_t flag) const { return count(flag) > 0; }

  bool saw_path(const std::string& rel) const {
    for (const Event& e : events)
      if (e.path == tree.at(rel)) return true;
    return false;
  }

  TempDir clock_dir;
  live::EventClock clock{clock_dir.path() + "/events.hwm"};
  Tree tree;
  std::unique_ptr<live::RunLoop> loop = std::make_unique<live::RunLoop>();
  mft::VolumeIndex ix;
  monitor_mac::DiffState state;
  live_testing::ManualRevisits revisits;
  std::unique_ptr<live::InotifyStream> stream;
  std::vector<live::Following> followings;  // as the stream told them
  std::vector<Event> events;
  uint64_t last_id = 0;
  int rescans = 0;
};

struct Step {
  const char* name;
  std::function<void(const Tree&)> before;
  std::function<void(const Tree&)> change;
};

void PrintTo(const Step& step, std::ostream* os) { *os << step.name; }

class LiveStreamStep : public LiveStream, public ::testing::WithParamInterface<Step> {};

TEST_P(LiveStreamStep, IndexFollowsTheDisk) {
  GetParam().before(tree);
  start();
  GetParam().change(tree);
  expect_catches_up();
  EXPECT_EQ(rescans, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LiveStreamStep,
    ::testing::Values(
        Step{"Create", [](const Tree&) {}, [](const Tree& t) { t.write("d/new", 100); }},
        Step{"Delete", [](const Tree& t) { t.write("d/old", 100); }, [](const Tree& t) { t.remove("d/old"); }},
        Step{"Rename", [](const Tree& t) { t.write("d/a", 100); }, [](const Tree& t) { t.rename("d/a", "d/b"); }},
        Step{"CaseOnlyRename", [](const Tree& t) { t.write("d/sub/f", 100); },
             [](const Tree& t) { t.rename("d/sub", "d/Sub"); }},
        Step{"FileTurnedIntoFolder", [](const Tree& t) { t.write("d/x", 10); },
             [](const Tree& t) {
               t.remove("d/x");
               t.write("d/x/inner", 100);
             }},
        Step{"NewNestedFoldersFilledAtOnce", [](const Tree&) {},
             [](const Tree& t) {
               for (int i = 0; i < 20; ++i) t.write("d/n/" + std::to_string(i) + "/deep/f", 10);
             }},
        Step{"GrowingFile", [](const Tree& t) { t.write("d/f", 10); }, [](const Tree& t) { t.write("d/f", 70000); }}),
    [](const ::testing::TestParamInfo<Step>& info) { return std::string(info.param.name); });

// Folders moved or made in quick succession, all before the stream reads the kernel's queue (as
// "new folder with selection", `mkdir x && mv y x/` or an unpacker does): the new folder's watch
// comes after the move into it, so no event reports the arrival. Every folder must still be
// watched where it is now, which the changes made afterwards below it show.
struct MoveCase {
  const char* name;
  std::function<void(const Tree&)> change;
  std::vector<std::string> later;  // files written afterwards, seen only through their folders' watches
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class LiveStreamMove : public LiveStream, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(LiveStreamMove, EveryFolderStaysWatchedWhereItIsNow) {
  tree.write("d/e/sub/deep/f", 10);
  tree.write("d/e/g", 10);
  start();
  GetParam().change(tree);
  expect_catches_up();
  EXPECT_EQ(stream->watch_count(), ix.dirs + 1) << "every folder and the root has a watch";
  for (const std::string& rel : GetParam().later) tree.write(rel, 100);
  expect_catches_up();
}

INSTANTIATE_TEST_SUITE_P(
    Moves, LiveStreamMove,
    ::testing::Values(
        MoveCase{"IntoANewFolder",
                 [](const Tree& t) {
                   t.mkdir("d/n");
                   t.rename("d/e", "d/n/e");
                 },
                 {"d/n/e/later", "d/n/e/sub/later", "d/n/e/sub/deep/later"}},
        MoveCase{"RenamedThenIntoANewFolder",
                 [](const Tree& t) {
                   t.rename("d/e", "d/a");
                   t.mkdir("d/n");
                   t.rename("d/a", "d/n/a");
                 },
                 {"d/n/a/later", "d/n/a/sub/deep/later"}},
        MoveCase{"IntoANewFolderRenamedFirst",
                 [](const Tree& t) {
                   t.mkdir("d/n");
                   t.rename("d/n", "d/m");
                   t.rename("d/e", "d/m/e");
                 },
                 {"d/m/e/later", "d/m/e/sub/deep/later"}},
        MoveCase{"IntoNewNestedFolders",
                 [](const Tree& t) {
                   t.mkdir("d/n");
                   t.mkdir("d/n/o");
                   t.rename("d/e", "d/n/o/e");
                 },
                 {"d/n/o/later", "d/n/o/e/sub/deep/later"}},
        MoveCase{"OverAnEmptyFolderInANewFolder",
                 [](const Tree& t) {
                   t.mkdir("d/n");
                   t.mkdir("d/n/e");
                   t.rename("d/e", "d/n/e");
                 },
                 {"d/n/e/later", "d/n/e/sub/deep/later"}},
        MoveCase{"IntoANewFolderAndBack",
                 [](const Tree& t) {
                   t.mkdir("d/n");
                   t.rename("d/e", "d/n/e");
                   t.rename("d/n/e", "d/e");
                 },
                 {"d/n/later", "d/e/later", "d/e/sub/deep/later"}},
        MoveCase{"ANewFolderInOneThatMovesAfter",
                 [](const Tree& t) {
                   t.mkdir("d/e/x");
                   t.rename("d/e", "d/f");
                 },
                 {"d/f/x/later", "d/f/sub/later"}},
        MoveCase{"ANewFolderInOneWhoseNameIsTakenAfter",
                 [](const Tree& t) {
                   t.mkdir("d/e/x");
                   t.rename("d/e", "d/f");
                   t.mkdir("d/e");
                 },
                 {"d/f/x/later", "d/e/later"}},
        MoveCase{"FromOutsideOverAFolderInOneThatMovesAfter",
                 [](const Tree& t) {
                   t.mkdir("d/e/x");
                   const TempDir outside;
                   ASSERT_EQ(::mkdir((outside.path() + "/x").c_str(), 0755), 0);
                   ASSERT_EQ(::mkdir((outside.path() + "/x/in").c_str(), 0755), 0);
                   ASSERT_EQ(::rename((outside.path() + "/x").c_str(), t.at("d/e/x").c_str()), 0);
                   t.rename("d/e", "d/f");
                 },
                 {"d/f/x/later", "d/f/x/in/later"}},
        MoveCase{"ANewFolderInOneThatMovesIntoANewFolder",
                 [](const Tree& t) {
                   t.mkdir("d/e/x");
                   t.mkdir("d/n");
                   t.rename("d/e", "d/n/e");
                 },
                 {"d/n/e/x/later", "d/n/e/sub/deep/later"}}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST_F(LiveStream, AMovedInSubtreeIsWatchedAndIndexed) {
  start();
  TempDir outside;
  const std::string src = outside.path() + "/sub";
  ASSERT_EQ(::mkdir(src.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((src + "/deeper").c_str(), 0755), 0);
  ASSERT_EQ(::rename(src.c_str(), tree.at("d/in").c_str()), 0);
  expect_catches_up();
  tree.write("d/in/deeper/later", 100);  // only seen through the new watch
  expect_catches_up();
}

TEST_F(LiveStream, WatchesFollowARenamedFolder) {
  tree.write("d/a/f", 10);
  start();
  tree.rename("d/a", "d/b");
  expect_catches_up();
  tree.write("d/b/g", 100);
  expect_catches_up();
  EXPECT_EQ(events.back().path, tree.at("d/b"));
}

TEST_F(LiveStream, ASubtreeMovedOutIsNoLongerWatched) {
  tree.write("d/a/b/f", 10);
  start();
  const size_t watched = stream->watch_count();
  TempDir outside;
  ASSERT_EQ(::rename(tree.at("d/a").c_str(), (outside.path() + "/a").c_str()), 0);
  expect_catches_up();
  EXPECT_EQ(stream->watch_count(), watched - 2);
  events.clear();
  ASSERT_EQ(::mkdir((outside.path() + "/a/b/later").c_str(), 0755), 0);
  tree.write("d/marker", 1);
  expect_catches_up();
  for (const Event& e : events) EXPECT_EQ(e.path, tree.at("d")) << "event from outside the tree";
}

TEST_F(LiveStream, DeletingTheRootIsRootChanged) {
  start();
  tree.remove("");
  EXPECT_TRUE(run_until([&] { return saw(live::kRootChanged); }));
}

TEST_F(LiveStream, MovingAFolderAboveTheRootIsRootChanged) {
  TempDir above;
  const std::string root = above.path() + "/mid/root";
  ASSERT_EQ(::mkdir((above.path() + "/mid").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  stream = std::make_unique<live::InotifyStream>(
      root, live::kSinceNow, 0.05,
      [this](const std::vector<Event>& b) { events.insert(events.end(), b.begin(), b.end()); },
      clock);
  ASSERT_TRUE(stream->start(*loop));
  ASSERT_EQ(::rename((above.path() + "/mid").c_str(), (above.path() + "/moved").c_str()), 0);
  EXPECT_TRUE(run_until([&] { return saw(live::kRootChanged); }));
}

TEST_F(LiveStream, ALostQueueIsMustScanSubDirsOnTheRoot) {
  size_t queue_limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue_limit;
  ASSERT_GT(queue_limit, 0u);
  start();
  // The loop does not run, so nothing is read while the kernel's queue overflows: each file
  // queues at least its creation.
  for (size_t i = 0; i <= queue_limit; ++i) tree.write("d/f" + std::to_string(i), 0);
  EXPECT_TRUE(run_until([&] { return rescans > 0; }));
  bool root_deep = false;
  for (const Event& e : events) root_deep |= e.path == tree.root() && (e.flags & live::kMustScanSubDirs);
  EXPECT_TRUE(root_deep);
}

TEST_F(LiveStream, TheFirstEventOfAQuietPeriodIsNotHeldForTheLatency) {
  start(live::kSinceNow, 3600.0);
  tree.write("d/now", 1);
  expect_catches_up();
}

// Sets the modification time of `path` back to `mtime`, as an archiver or a copy tool does; the
// change time moves on regardless.
void set_mtime(const std::string& path, const struct timespec& mtime) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  const struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
  EXPECT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

TEST_F(LiveStream, ReplayFromAStoredIdBringsARestoredIndexUpToDate) {
  tree.write("d/keep", 10);
  tree.write("d/gone/x", 10);
  tree.write("d/big", 100);
  tree.write("e/same", 100);  // only its change time (ctime) tells that it changed
  tree.write("f/sub/x", 10);  // only the change time of f's subfolder tells that f changed
  start();
  const uint64_t stored = clock.current();
  stream.reset();  // no stream runs while the disk changes

  tree.write("d/new/inner/f", 500);
  tree.remove("d/gone");
  tree.write("d/big", 90000);
  tree.rename("d/keep", "d/kept");
  tree.write("e/same", 7000);
  for (const char* rel : {"e/same", "e", "f/sub"}) set_mtime(tree.at(rel), {::time(nullptr) - 3600, 0});  // long ago
  resume(stored);
  ASSERT_TRUE(run_until([&] { return saw(live::kHistoryDone); }));
  EXPECT_EQ(rescans, 0);
  EXPECT_TRUE(saw_path("e"));
  EXPECT_TRUE(saw_path("f"));
  live_testing::expect_same_content(ix, live_testing::scan(tree.root()));
  ASSERT_EQ(count(live::kHistoryDone), 1u);
  EXPECT_TRUE(events.back().flags & live::kHistoryDone);
  // Only the HistoryDone vouches for a position: the folders before it changed long ago.
  EXPECT_GT(events.back().id, stored);
  for (size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i].id, 0u) << events[i].path;
}

// A replay reports what changed since the stored id's time less the margin, and not before.
TEST_F(LiveStream, AReplayReachesBackByTheMarginAndNoFurther) {
  tree.write("d/f", 10);
  start();
  stream.reset();
  tree.write("d/f", 5000);  // changed now
  constexpr uint64_t kSecond = 1'000'000;
  for (const auto& [ahead_by, reported] : {std::pair{live::EventClock::kMargin + 5 * kSecond, false},
                                           std::pair{live::EventClock::kMargin / 2, true}}) {
    TempDir ids_dir;  // a clock whose stored ids lie `ahead_by` after the change
    live::EventClock ahead(ids_dir.path() + "/events.hwm", [by = ahead_by] { return live::realtime_us() + by; });
    resume(ahead.current(), 0.05, &ahead);
    ASSERT_TRUE(run_until([&] { return saw(live::kHistoryDone); })) << ahead_by;
    EXPECT_EQ(saw_path("d"), reported) << ahead_by;
    EXPECT_EQ(live_testing::same_content(ix, live_testing::scan(tree.root())), reported) << ahead_by;
    stream.reset();
  }
}

TEST_F(LiveStream, AReplayThatCannotBeVouchedForAsksForARescanWithoutIds) {
  start();
  const uint64_t now = clock.current();
  for (uint64_t since : {uint64_t(now + 3600'000'000), uint64_t(1), uint64_t(0)}) {
    resume(since);
    ASSERT_TRUE(run_until([&] { return saw(live::kHistoryDone); })) << since;
    ASSERT_EQ(events.size(), 2u) << since;
    EXPECT_EQ(events[0].path, tree.root());
    EXPECT_EQ(events[0].flags, live::kMustScanSubDirs);
    EXPECT_EQ(rescans, 1);
    for (const Event& e : events) EXPECT_EQ(e.id, 0u) << since;
    tree.write("d/later", 1);  // later events vouch for nothing either
    ASSERT_TRUE(run_until([&] { return saw_path("d"); })) << since;
    EXPECT_EQ(events.back().id, 0u) << since;
    EXPECT_EQ(count(live::kHistoryDone), 1u) << since;
  }
}

// A folder held open (here by a file inside it) is reported gone by the kernel only once it is
// closed; a folder made again under its name must get a watch of its own meanwhile.
TEST_F(LiveStream, AFolderDeletedWhileHeldOpenAndMadeAgainIsWatched) {
  tree.write("d/x/held", 1);
  start();
  const int held = ::open(tree.at("d/x/held").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  tree.remove("d/x");
  tree.mkdir("d/x");
  expect_catches_up();
  tree.write("d/x/f", 100);  // only seen through the new folder's watch
  expect_catches_up();
  ::close(held);
}

// A folder moved out and a new folder made, under the same name or another: all before the loop
// reads the queue, so every event comes in one read. The new folder may take the number of the
// one that left, and must never take its place in the tree of watches.
TEST_F(LiveStream, ANewFolderNeverLosesItsWatchToOneThatLeft) {
  for (const std::string made : {"a", "b"}) {
    SCOPED_TRACE(made);
    tree.remove("d");
    tree.write("d/a/old", 10);
    tree.write("d/a/sub/deep", 10);
    start();
    TempDir outside;
    ASSERT_EQ(::rename(tree.at("d/a").c_str(), (outside.path() + "/a").c_str()), 0);
    tree.write("d/" + made + "/new", 100);
    tree.mkdir("d/" + made + "/sub");
    expect_catches_up();
    tree.write("d/" + made + "/later", 100);  // seen only through the new folder's own watch
    tree.write("d/" + made + "/sub/later", 100);
    expect_catches_up();
  }
}

TEST_F(LiveStream, AFolderMovedOutAndBackInKeepsItsWatch) {
  tree.write("d/a/f", 10);
  start();
  const size_t watched = stream->watch_count();
  TempDir outside;
  ASSERT_EQ(::rename(tree.at("d/a").c_str(), (outside.path() + "/a").c_str()), 0);
  ASSERT_EQ(::rename((outside.path() + "/a").c_str(), tree.at("d/a2").c_str()), 0);
  expect_catches_up();
  EXPECT_EQ(stream->watch_count(), watched);
  tree.write("d/a2/g", 100);
  expect_catches_up();
}

// The watch of `refused` (with `below`, also of every folder inside it) is refused as the
// user's watch limit refuses it, until `refusing` is cleared.
struct WatchLimit {
  std::string refused;
  bool below = false;
  std::atomic<bool> refusing = true;

  live::InotifyWatcher::AddWatch add_watch() {
    return [this](int inotify_fd, int folder_fd, uint32_t mask) {
      std::error_code ec;
      const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(folder_fd), ec);
      const bool inside = path.string().starts_with(refused + "/");
      if (refusing && (path == refused || (below && inside))) {
        errno = ENOSPC;
        return -1;
      }
      return live::InotifyWatcher::add_watch_by_fd(inotify_fd, folder_fd, mask);
    };
  }
};

// A folder that was left unwatched, or kept empty because it could not be read, is looked at
// again when its attributes change (its permissions were mended, say).
TEST_F(LiveStream, AnUnwatchedFolderIsRetriedWhenItsAttributesChange) {
  tree.mkdir("d/x");
  Lines stderr_lines;
  WatchLimit limit{std::filesystem::canonical(tree.at("d/x")).string()};
  ix = live_testing::scan(tree.root());
  state = monitor_mac::build_diff_state(ix);
  resume(live::kSinceNow, 0.05, nullptr, limit.add_watch());
  // The line counts the folders of the tree (the root and d), not the watches above the root.
  EXPECT_EQ(stderr_lines.all(), std::vector<std::string>{"[" + tree.root() + "] inotify watch limit reached after 2 "
                                                         "folders; changes in the others are not followed (raise "
                                                         "fs.inotify.max_user_watches)"});
  tree.write("d/x/unseen", 10);
  limit.refusing = false;
  ASSERT_EQ(::utimensat(AT_FDCWD, tree.at("d/x").c_str(), nullptr, 0), 0);
  expect_catches_up();  // d/x was diffed
  tree.write("d/x/later", 10);  // and is watched now
  expect_catches_up();
  // Once folders went unwatched no event vouches for a position: the next replay starts before.
  for (const Event& e : events) EXPECT_EQ(e.id, 0u) << e.path;
}

const live::Following kOneAtTheLimit{1, live::Unwatched::kWatchLimit};

// Another location given up (forgotten, say) gives its watches back: a folder refused one gets
// its watch then, and what changed in it meanwhile is indexed.
TEST_F(LiveStream, AFolderRefusedAWatchIsFollowedOnceAnotherStreamGivesItsWatchesBack) {
  tree.write("d/x/old", 10);
  WatchLimit limit{std::filesystem::canonical(tree.at("d/x")).string()};
  ix = live_testing::scan(tree.root());
  state = monitor_mac::build_diff_state(ix);
  resume(live::kSinceNow, 0.05, nullptr, limit.add_watch());
  EXPECT_EQ(stream->following(), kOneAtTheLimit);
  EXPECT_EQ(followings, std::vector<live::Following>{kOneAtTheLimit});  // told at the start
  tree.write("d/x/unseen", 10);
  limit.refusing = false;
  {
    Tree elsewhere;
    live::RunLoop other_loop;
    live::InotifyStream other(elsewhere.root(), live::kSinceNow, 0.05, [](const std::vector<Event>&) {}, clock);
    ASSERT_TRUE(other.start(other_loop));
  }
  EXPECT_TRUE(run_until([&] { return stream->following() == live::Following{}; }));
  expect_catches_up();  // d/x was read again when it got its watch
  tree.write("d/x/later", 10);  // and is followed now
  expect_catches_up();
  EXPECT_EQ(followings, (std::vector<live::Following>{kOneAtTheLimit, {}}));
  EXPECT_FALSE(revisits.armed());
}

// A folder that stays without a watch is read again when the revisit interval has passed on
// the stream's clock: a file and a folder made in it then appear, and the new folder, which may
// have a watch, is followed from then on.
TEST_F(LiveStream, AChangeInAFolderWithoutAWatchIsFoundAtTheNextRevisit) {
  tree.mkdir("d/x");
  WatchLimit limit{std::filesystem::canonical(tree.at("d/x")).string()};
  ix = live_testing::scan(tree.root());
  state = monitor_mac::build_diff_state(ix);
  resume(live::kSinceNow, 0.05, nullptr, limit.add_watch());
  tree.write("d/x/new", 10);
  tree.write("d/x/sub/f", 5);
  ASSERT_TRUE(run_until([&] { return stream->idle(); }));
  EXPECT_FALSE(live_testing::same_content(ix, live_testing::scan(tree.root()))) << "no event tells of d/x";
  revisits.advance(live::InotifyStream::kRevisitInterval - std::chrono::nanoseconds(1));
  EXPECT_TRUE(revisits.armed()) << "revisited before the interval";
  revisits.advance(std::chrono::nanoseconds(1));
  expect_catches_up();
  tree.write("d/x/sub/g", 5);
  expect_catches_up();
  EXPECT_EQ(stream->following(), kOneAtTheLimit);
  EXPECT_TRUE(revisits.armed());
}

// One revisit reads at most kRevisitBudget folders again; the next ones take the rest in turn.
TEST_F(LiveStream, ARevisitReadsABoundedNumberOfFoldersAgain) {
  const size_t folders = 2 * live::InotifyStream::kRevisitBudget + 1;
  for (size_t i = 0; i < folders; ++i) tree.mkdir("d/m/" + std::to_string(i));
  WatchLimit limit{std::filesystem::canonical(tree.at("d/m")).string(), true};
  ix = live_testing::scan(tree.root());
  state = monitor_mac::build_diff_state(ix);
  resume(live::kSinceNow, 0.05, nullptr, limit.add_watch());
  ASSERT_EQ(stream->following().folders, folders + 1);
  for (size_t i = 0; i < folders; ++i) tree.write("d/m/" + std::to_string(i) + "/f", 1);
  const auto revisit = [&] {
    const uint64_t before = ix.files;
    revisits.advance(live::InotifyStream::kRevisitInterval);  // fired: not armed until it has run
    EXPECT_TRUE(run_until([&] { return revisits.armed() && stream->idle(); }));
    return ix.files - before;
  };
  // The first turn takes d/m too, which holds no file of its own.
  EXPECT_EQ(revisit(), live::InotifyStream::kRevisitBudget - 1);
  EXPECT_EQ(revisit(), live::InotifyStream::kRevisitBudget);
  EXPECT_EQ(revisit(), 2u);
  expect_catches_up();
}

// The kernel's own limit: run in a user namespace of their own whose watch limit the test's
// command sets (tests/live/CMakeLists.txt), these cases are skipped anywhere else.
class RealWatchLimit : public LiveStream {
 protected:
  void SetUp() override {
    const char* limit = std::getenv("SEEKWELL_WATCH_LIMIT");
    if (!limit) GTEST_SKIP() << "needs a watch limit of its own";
    ASSERT_EQ(std::string(limit), std::to_string(kLimit));
    LiveStream::SetUp();
  }
  static constexpr size_t kLimit = 16;
};

// Two locations share the limit: the second one's folders beyond it go without a watch, are read
// again at the interval, and are followed once the first location gives its watches back.
TEST_F(RealWatchLimit, FoldersBeyondTheLimitAreReadAgainAndFollowedOnceWatchesAreFree) {
  auto first = std::make_unique<Tree>();
  for (int i = 0; i < 5; ++i) first->mkdir("f" + std::to_string(i));
  live::RunLoop first_loop;
  auto first_stream = std::make_unique<live::InotifyStream>(first->root(), live::kSinceNow, 0.05,
                                                            [](const std::vector<Event>&) {}, clock);
  ASSERT_TRUE(first_stream->start(first_loop));
  EXPECT_EQ(first_stream->following(), live::Following{});
  for (int i = 0; i < 11; ++i) tree.mkdir("d/" + std::to_string(i));
  Lines stderr_lines;
  start();
  // Each stream also watches the folders above its root.
  const auto above = [](const std::string& root) { return size_t(std::count(root.begin(), root.end(), '/')) - 1; };
  const size_t unfollowed = (above(first->root()) + 1 + 5) + (above(tree.root()) + 1 + 1 + 11) - kLimit;
  EXPECT_EQ(stream->following(), (live::Following{unfollowed, live::Unwatched::kWatchLimit}));
  EXPECT_EQ(stderr_lines.count_prefix("[" + tree.root() + "] inotify watch limit reached after "), 1u);
  for (int i = 0; i < 11; ++i) tree.write("d/" + std::to_string(i) + "/made", 3);
  revisits.advance(live::InotifyStream::kRevisitInterval);
  expect_catches_up();
  first_stream.reset();  // the first location is forgotten
  EXPECT_TRUE(run_until([&] { return stream->following() == live::Following{}; }));
  for (int i = 0; i < 11; ++i) tree.write("d/" + std::to_string(i) + "/later", 3);
  expect_catches_up();
  EXPECT_EQ(followings.back(), live::Following{});
}

TEST_F(LiveStream, AFolderKeptEmptyBecauseItCouldNotBeReadIsReadAgainWhenItsAttributesChange) {
  tree.write("d/locked/a/b", 100);
  tree.write("d/locked/c", 100);
  start();
  state.open_folder = [this](std::string_view root, std::string_view rest) {
    if (rest == "d/locked") return live::OpenedFolder{live::UniqueFd(), live::AccessError::kUnreadable};
    return live::open_folder(root, rest);
  };
  tree.write("d/locked/new", 10);
  ASSERT_TRUE(run_until([&] { return ix.files == 0; })) << "the folder was not taken as empty";
  state.open_folder = [](std::string_view root, std::string_view rest) { return live::open_folder(root, rest); };
  ASSERT_EQ(::utimensat(AT_FDCWD, tree.at("d/locked").c_str(), nullptr, 0), 0);
  expect_catches_up();
}

TEST_F(LiveStream, APlacementStopsEarlyWhenTheLoopIsToldToStop) {
  const size_t folders = 2 * live::InotifyWatcher::kDrainEvery;
  for (size_t i = 0; i < folders; ++i) tree.mkdir("d/" + std::to_string(i));
  ix = live_testing::scan(tree.root());
  state = monitor_mac::build_diff_state(ix);
  loop->stop();
  stream = std::make_unique<live::InotifyStream>(
      tree.root(), clock.current(), 0.05, [this](const std::vector<Event>& batch) { apply(batch); }, clock);
  ASSERT_TRUE(stream->start(*loop));
  EXPECT_LE(stream->watch_count(), live::InotifyWatcher::kDrainEvery + 2);
}

// A folder deleted while the first placement is under way is left out of it.
TEST_F(LiveStream, AFolderDeletedDuringThePlacementIsLeftOut) {
  const size_t folders = 2 * live::InotifyWatcher::kDrainEvery;
  for (size_t i = 0; i < folders; ++i) tree.mkdir("d/a/" + std::to_string(i));
  tree.mkdir("d/b");
  ix = live_testing::scan(tree.root());
  state = monitor_mac::build_diff_state(ix);
  std::atomic<size_t> calls{0};  // the watches of a placement are placed from several threads
  resume(live::kSinceNow, 0.05, nullptr, [&](int inotify_fd, int folder_fd, uint32_t mask) {
    if (++calls == 10) tree.remove("d/a");  // while its folders are being watched
    return live::InotifyWatcher::add_watch_by_fd(inotify_fd, folder_fd, mask);
  });
  EXPECT_LT(stream->watch_count(), folders);
  expect_catches_up();
  tree.write("d/b/f", 10);
  expect_catches_up();
}

// A file system mounted in the tree after the watches were placed is entered as a scan enters
// it, and what the folder held shows again once it is unmounted: no rescan needed. A pseudo file
// system is listed but never entered, as by a scan.
TEST_F(LiveStream, FileSystemsMountedInTheTreeAreFollowedAsAScanSeesThem) {
  struct Case {
    const char* type;
    bool writable;
  };
  for (const Case& c : {Case{"tmpfs", true}, Case{"proc", false}}) {
    SCOPED_TRACE(c.type);
    tree.remove("d");
    tree.write("d/m/covered", 10);
    tree.write("d/m/sub/covered", 10);
    tree.write("d/big", 1 << 20);
    start();
    live_testing::Mount mount(c.type, tree.at("d/m"));
    ASSERT_TRUE(mount.mounted) << std::strerror(errno);
    if (c.writable) {
      tree.write("d/m/x", 100);
      tree.write("d/m/sub/y", 200);
    }
    expect_catches_up();
    if (c.writable) {
      tree.write("d/m/sub/later", 300);  // seen only through a watch on the mounted file system
      expect_catches_up();
    }
    mount.unmount();
    expect_catches_up();
    tree.write("d/m/sub/after", 400);  // the covered folders are watched again
    expect_catches_up();
    EXPECT_EQ(rescans, 0);
  }
}

// A mount table that cannot report its changes.
struct SilentMounts final : live::MountSource {
  int fd() const override { return -1; }
  short events() const override { return POLLPRI; }
  std::vector<std::string> points() override { return {}; }
};

// Without the mount table the stream cannot tell what an unmount uncovered.
TEST_F(LiveStream, WithoutTheMountTableAnUnmountInTheTreeAsksForARescan) {
  tree.mkdir("d/m");
  live_testing::Mount mount("tmpfs", tree.at("d/m"));
  ASSERT_TRUE(mount.mounted) << std::strerror(errno);
  tree.write("d/m/x", 100);
  start(live::kSinceNow, 0.05, std::make_unique<SilentMounts>());
  mount.unmount();
  EXPECT_TRUE(run_until([&] { return rescans > 0; }));
}

// Both folders arrive as "d/dup\uFFFD": neither may show the other's files.
TEST_F(LiveStream, FoldersWhoseNamesDecodeAlikeAreFollowedApart) {
  tree.write("d/dup\xFF/a", 10);
  tree.write("d/dup\xFE/b", 20);
  start();
  tree.write("d/dup\xFE/c", 30);
  expect_catches_up();
  tree.write("d/dup\xFF/e", 40);
  tree.mkdir("d/dup\xFE/sub");
  expect_catches_up();
  tree.write("d/dup\xFE/sub/f", 50);
  expect_catches_up();
}

TEST_F(LiveStream, NamesThatAreNotUtf8ArriveAsTheIndexSpellsThem) {
  tree.mkdir("d/caf\xE9");
  start();
  tree.write("d/caf\xE9/f", 10);
  expect_catches_up();
  EXPECT_EQ(events.back().path, tree.at("d/caf\xEF\xBF\xBD"));
}

}  // namespace

// Bursts of random changes with no pause, made while the stream runs (on this thread, as a
// monitor's own), then more while no stream runs, then a restart from the cache file and the
// stored position: after each burst, once the stream has delivered all the kernel reported, the
// index is what a walk of the disk finds, times included; and so it is after the replay.
class LiveChurn : public LiveStream {
 protected:
  // Runs `operations` steps of `churn` on another thread while the loop runs, until they are done
  // and everything they caused is applied.
  void burst(live_testing::Churn& churn, size_t operations) {
    std::atomic<bool> done{false};
    std::thread changes([&] {
      churn.run(operations);
      done = true;
    });
    const bool settled = run_until([&] { return done && stream->idle(); }, 60s);
    changes.join();
    ASSERT_TRUE(settled) << "the stream never delivered what the kernel reported";
  }

  void expect_index_is_the_disk() {
    const mft::VolumeIndex disk = live_testing::scan(tree.root());
    const live_testing::RowDifferences wrong = live_testing::row_differences(ix, disk);
    EXPECT_EQ(wrong.count(), 0u) << wrong.sample();
    live_testing::expect_same_content(ix, disk);
    EXPECT_EQ(rescans, 0);
  }

  // The index saved with the position it reached, and read back as the next start reads it.
  void save_and_restore() {
    ix.position = last_id;
    ix.journal = std::pair<uint64_t, uint64_t>{1, last_id};
    ASSERT_TRUE(persist::save(ix).ok());
    std::vector<mft::VolumeIndex> loaded = persist::load_all();
    ASSERT_EQ(loaded.size(), 1u);
    ix = std::move(loaded.front());
    state = monitor_mac::build_diff_state(ix);
  }
};

TEST_F(LiveChurn, TheIndexIsTheDiskAfterBurstsAndAfterARestart) {
  tree.mkdir("c");
  live_testing::Churn churn(tree.at("c"), 20261217);
  churn.make_tree(200, 2500);
  start();
  // A burst is kept well below the kernel's queue of 16,384 events, so no event is lost even
  // when this thread is slow to read.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("live burst " + std::to_string(round));
    burst(churn, 400);
    expect_index_is_the_disk();
  }
  const uint64_t stored = last_id;
  ASSERT_GT(stored, 0u);
  stream.reset();  // stopped: the next changes happen while nothing watches
  churn.run(800);
  save_and_restore();
  resume(ix.position);
  ASSERT_TRUE(run_until([&] { return saw(live::kHistoryDone) && stream->idle(); }, 60s));
  {
    SCOPED_TRACE("after the replay");
    expect_index_is_the_disk();
  }
  SCOPED_TRACE("live after the replay");
  burst(churn, 400);
  expect_index_is_the_disk();
}

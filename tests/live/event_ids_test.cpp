/*
 * Tests three parts of live following: the event id clock, volume identity, and the tree of
 * watched folders. The clock reads a time in microseconds from a callback and keeps its record in
 * a file. Several clocks built on one record path stand for restarts or for processes running side
 * by side. The watch tree cases build nodes under root node 0, each keyed by an (instance,
 * descriptor) watch. They check how paths are spelled, how moves and removals behave, when freed
 * slots are reused and how the name buffer is compacted.
 */
#include "live/event_ids.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "live/uuid_hash.h"
#include "live/watch_tree.h"
#include "live_fixture.h"
#include "support/temp_dir.h"

namespace {

// Ids and the injected clock count microseconds, so a second is a million of them.
constexpr uint64_t kSecond = 1'000'000;

class LiveEventIds : public ::testing::Test {
 protected:
  live::EventClock clock() {
    // Every call makes a fresh clock on the same record path, and the lambda reads `now` at each
    // call, so a test can move time after construction.
    return live::EventClock(dir.path() + "/events.hwm", [this] { return now; });
  }
  TempDir dir;
  uint64_t now = 1'700'000'000 * kSecond;
};

TEST_F(LiveEventIds, IdsFollowTheClockAndAlwaysAscend) {
  live::EventClock c = clock();
  EXPECT_EQ(c.current(), now);
  EXPECT_EQ(c.issue(now - 5 * kSecond, now), now + 1);  // a past moment still comes after `after`
  now += kSecond;
  EXPECT_EQ(c.current(), now);
  ASSERT_TRUE(c.replay_from(now - kSecond));
  // A vouched replay starts kMargin earlier than the id given: an id of now - 1s replays from now
  // - 1s - kMargin.
  EXPECT_EQ(*c.replay_from(now - kSecond), now - kSecond - live::EventClock::kMargin);
}

TEST_F(LiveEventIds, AfterARestartIdsStayAboveEveryEarlierId) {
  uint64_t stored;
  {
    live::EventClock before = clock();
    stored = before.current();
  }
  live::EventClock after = clock();  // restarted within the lease
  EXPECT_GT(after.current(), stored);
  EXPECT_TRUE(after.replay_from(stored));  // the margin covers ids a lease ahead of the clock
}

// Because each run settles before the next clock is built, a restart does not jump ahead by a
// lease: run i's id is exactly ids[0] + i seconds.
TEST_F(LiveEventIds, QuickCleanRestartsNeverRunAheadOfTheClock) {
  std::vector<uint64_t> ids;
  for (int run = 0; run < 5; ++run) {
    live::EventClock c = clock();
    ids.push_back(c.current());
    EXPECT_TRUE(c.replay_from(ids.front())) << run;
    c.settle();
    now += kSecond;  // restarted a second later, well within a lease
  }
  for (size_t i = 1; i < ids.size(); ++i) {
    EXPECT_GT(ids[i], ids[i - 1]);
    EXPECT_EQ(ids[i], ids[0] + i * kSecond) << "ids follow the clock again";
  }
}

// Both clocks share one record; settling `mine` must not lower the ceiling that `other` raised 20
// seconds later.
TEST_F(LiveEventIds, SettlingLeavesARecordAnotherProcessRaised) {
  live::EventClock mine = clock();
  mine.current();
  live::EventClock other = clock();  // a console mode beside the application
  now += 20 * kSecond;
  const uint64_t theirs = other.current();  // raises the ceiling past mine
  mine.settle();
  live::EventClock next = clock();
  EXPECT_GT(next.current(), theirs);
}

TEST_F(LiveEventIds, ReplaysThatTheClockCannotVouchForAreRefused) {
  uint64_t stored;
  {
    live::EventClock c = clock();
    stored = c.current();
    EXPECT_FALSE(c.replay_from(now + 3600 * kSecond)) << "an id in the future";
    EXPECT_FALSE(c.replay_from(stored - 1)) << "an id from before the record began";
    EXPECT_FALSE(c.replay_from(0));
  }
  // Even though `lagging` is larger than `stored`, ids issued while the clock runs behind its
  // record are refused, and so is the stored id.
  now -= 3600 * kSecond;  // the clock went back an hour while the program was not running
  live::EventClock c = clock();
  const uint64_t lagging = c.current();
  EXPECT_GT(lagging, stored);
  EXPECT_FALSE(c.replay_from(stored));
  EXPECT_FALSE(c.replay_from(lagging));
  now += 7200 * kSecond;  // and was put right again: ids from the lag still mean nothing
  live::EventClock later = clock();
  // Once the clock is right again, ids from the lag stay refused, while a freshly issued id is
  // accepted.
  EXPECT_FALSE(later.replay_from(lagging));
  EXPECT_TRUE(later.replay_from(later.current()));
}

TEST_F(LiveEventIds, ARecordThatCannotBeWrittenIsTriedAgainAndSaidOnce) {
  live_testing::Lines lines;
  const std::string blocked = dir.path() + "/blocked";
  { std::ofstream(blocked) << "a file where the record's folder belongs"; }
  // `blocked` is a regular file, so the record cannot be written below it; two failed writes must
  // give only one error line.
  live::EventClock c(blocked + "/events.hwm", [this] { return now; });
  c.current();
  now += kSecond;
  c.current();
  EXPECT_EQ(lines.all(), std::vector<std::string>{"[" + blocked + "/events.hwm] event id record could not be "
                                                  "written; ids may repeat after a restart"});
  // With the file gone, the next current() writes the record, so the folder must be made by the
  // clock.
  std::filesystem::remove(blocked);
  now += kSecond;
  const uint64_t id = c.current();  // within the lease that could not be written
  uint64_t epoch = 0, ceiling = 0, lag_end = 0;
  // The record holds three whitespace-separated numbers; a ceiling above the issued id shows the
  // lease that was written ahead.
  std::ifstream(blocked + "/events.hwm") >> epoch >> ceiling >> lag_end;
  EXPECT_GT(ceiling, id);
  EXPECT_EQ(lines.all().size(), 1u);
}

TEST(LiveUuidHash, LocalVolumesHaveAStableIdentityAndOthersNone) {
  TempDir dir;
  const auto here = monitor_mac::uuid_hash(dir.path());
  ASSERT_TRUE(here);
  EXPECT_EQ(monitor_mac::uuid_hash(dir.path()), here);
  EXPECT_FALSE(monitor_mac::uuid_hash(dir.path() + "/missing"));
  // The six-byte string holds a NUL in the middle, so it cannot pass as a C path and must yield no
  // identity.
  EXPECT_FALSE(monitor_mac::uuid_hash(std::string("/tmp\0x", 6)));
  EXPECT_FALSE(monitor_mac::uuid_hash("/proc"));
  // has_no_event_history is given file system type numbers; each of these must report true.
  for (int64_t remote : {int64_t(0x6969), int64_t(0xFF534D42), int64_t(0xFE534D42), int64_t(0x65735546)})
    EXPECT_TRUE(monitor_mac::has_no_event_history(remote));
  EXPECT_FALSE(monitor_mac::has_no_event_history(0xEF53));  // ext4
}

// Watch `wd` on instance `instance`.
live::Watch on(int wd, uint32_t instance = 0) { return {instance, wd}; }

TEST(LiveWatchTree, PathsFollowMovesAndRemovalReportsTheSubtree) {
  live::WatchTree tree(on(1));
  const uint32_t a = tree.add(0, "a", on(2));
  const uint32_t b = tree.add(a, "b\xFF", on(3));
  const uint32_t c = tree.add(0, "c", on(4));
  // index_path replaces the invalid byte 0xFF with the UTF-8 encoding of U+FFFD, while raw_path
  // keeps the bytes and has no root prefix.
  EXPECT_EQ(tree.index_path(b, "/r"), "/r/a/b\xEF\xBF\xBD");
  EXPECT_EQ(tree.raw_path(b), "a/b\xFF");
  tree.move(a, c, "A");
  EXPECT_EQ(tree.index_path(b, "/"), "/c/A/b\xEF\xBF\xBD");
  EXPECT_EQ(tree.node_of(on(3)), b);
  std::vector<live::Watch> dropped;
  // The callback is called once for each node in the removed subtree, a and b here, so two watches
  // are dropped.
  tree.remove(a, [&](uint32_t, live::Watch watch) { dropped.push_back(watch); });
  EXPECT_EQ(dropped.size(), 2u);
  EXPECT_EQ(tree.node_of(on(3)), live::WatchTree::kNoNode);
  EXPECT_EQ(tree.child_named(c, "A"), live::WatchTree::kNoNode);
  // Only the root and c remain.
  EXPECT_EQ(tree.size(), 2u);
}

TEST(LiveWatchTree, ChildrenAreFoundByParentAndExactName) {
  live::WatchTree tree(on(1));
  const uint32_t a = tree.add(0, "a", on(2));
  const uint32_t b = tree.add(0, "b", on(3));
  const uint32_t a_in_b = tree.add(b, "a", on(4));
  const uint32_t deep = tree.add(a_in_b, "x", on(-1));
  EXPECT_EQ(tree.child_named(0, "a"), a);
  EXPECT_EQ(tree.child_named(b, "a"), a_in_b);
  EXPECT_EQ(tree.child_named(0, "A"), live::WatchTree::kNoNode);
  EXPECT_EQ(tree.child_named(a, "a"), live::WatchTree::kNoNode);
  tree.move(a, b, "c");
  EXPECT_EQ(tree.child_named(0, "a"), live::WatchTree::kNoNode);
  EXPECT_EQ(tree.child_named(b, "c"), a);
  tree.set_watch(deep, on(5));
  EXPECT_EQ(tree.node_of(on(5)), deep);
  // Five nodes now hold a watch: the root, a, b, a_in_b and deep, which got its watch from
  // set_watch.
  EXPECT_EQ(tree.watched(), 5u);

  // A removed node's slot is not taken while a Ref taken before may still be held; after
  // reuse_freed it is.
  const live::WatchTree::Ref old = tree.ref(a_in_b);
  tree.remove(a_in_b, [](uint32_t, live::Watch) {});
  EXPECT_EQ(tree.child_named(a_in_b, "x"), live::WatchTree::kNoNode);
  const uint32_t fresh = tree.add(0, "new", on(6));
  // Freed slots are held back, so the new node takes neither the slot of a_in_b nor that of deep.
  EXPECT_NE(fresh, old.node);
  EXPECT_NE(fresh, deep);
  EXPECT_FALSE(tree.alive(old));
  // Root, a, b and fresh remain, since removing a_in_b took deep with it.
  EXPECT_EQ(tree.size(), 4u);
  tree.reuse_freed();
  const uint32_t reused = tree.add(0, "newer", on(7));
  // After reuse_freed, either freed slot may be taken.
  EXPECT_TRUE(reused == old.node || reused == deep);
  EXPECT_TRUE(tree.alive(tree.ref(reused)));
  EXPECT_EQ(tree.child_named(0, "new"), fresh);
  EXPECT_EQ(tree.child_named(0, "newer"), reused);
  EXPECT_EQ(tree.node_of(on(7)), reused);
}

TEST(LiveWatchTree, NamesSurviveTheRewriteOfTheirBuffer) {
  live::WatchTree tree(on(1));
  const uint32_t a = tree.add(0, "a", on(2));
  const uint32_t b = tree.add(a, std::string(300, 'b'), on(3));  // a length of two bytes
  // Renames leave their old names behind until the buffer is rewritten with the live ones.
  for (int i = 0; i < 2000; ++i) tree.move(a, 0, std::string(100, char('c' + i % 2)));
  // Without rewriting, 2000 names of 100 bytes would fill about 200 KB; the bound shows that dead
  // names are dropped.
  EXPECT_LT(tree.name_bytes(), 64u * 1024 + 512);
  tree.move(a, 0, "z");
  // Paths and lookups still resolve after the buffer was rewritten.
  EXPECT_EQ(tree.raw_path(b), "z/" + std::string(300, 'b'));
  EXPECT_EQ(tree.child_named(a, std::string(300, 'b')), b);
  EXPECT_EQ(tree.child_named(0, "z"), a);
  EXPECT_EQ(tree.node_of(on(3)), b);
}

// Descriptors are numbered per instance: the same number on two instances is two watches.
TEST(LiveWatchTree, AWatchIsFoundByItsInstanceAndDescriptor) {
  live::WatchTree tree(on(1));
  const uint32_t first = tree.add(0, "first", on(2, 0));
  const uint32_t second = tree.add(0, "second", on(2, 1));
  EXPECT_EQ(tree.node_of(on(2, 0)), first);
  EXPECT_EQ(tree.node_of(on(2, 1)), second);
  EXPECT_EQ(tree.node_of(on(2, 2)), live::WatchTree::kNoNode);
  EXPECT_EQ(tree.node_of(on(1, 1)), live::WatchTree::kNoNode);
  // A default Watch takes the node out of descriptor lookup, so only the root and `second` count
  // as watched.
  tree.set_watch(first, live::Watch{});
  EXPECT_EQ(tree.node_of(on(2, 0)), live::WatchTree::kNoNode);
  EXPECT_EQ(tree.node_of(on(2, 1)), second);
  EXPECT_EQ(tree.watched(), 2u);
}

}  // namespace

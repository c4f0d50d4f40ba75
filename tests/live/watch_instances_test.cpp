#include "live/watch_instances.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <tuple>
#include <vector>

#include "live/event_ids.h"
#include "live_fixture.h"

namespace {

using Seen = std::tuple<uint32_t, uint32_t, std::string>;  // instance, event, name

// The events that read_all hands on, in its order, each with the instance it came from.
std::vector<Seen> read_all(const live::WatchInstances& instances, std::optional<uint64_t>& read_before) {
  std::vector<Seen> seen;
  read_before = instances.read_all([&](uint32_t instance, const struct inotify_event& ev) {
    seen.emplace_back(instance, ev.mask & (IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO), ev.len ? ev.name : "");
  });
  return seen;
}

// A rename's arrival is queued on the new parent's instance, here the one read first, and its
// departure on the old parent's: the departure is handed on first, and each instance's other
// events keep their order around it.
TEST(WatchInstances, ARenamesDepartureComesBeforeItsArrivalWhicheverInstanceHoldsThem) {
  live_testing::Tree tree;
  tree.mkdir("from/x");
  tree.mkdir("to");
  const live::WatchInstances instances(2);
  ASSERT_EQ(instances.size(), 2u);
  constexpr uint32_t kMask = IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
  ASSERT_GE(::inotify_add_watch(instances.fd(0), tree.at("to").c_str(), kMask), 0);
  ASSERT_GE(::inotify_add_watch(instances.fd(1), tree.at("from").c_str(), kMask), 0);
  tree.write("to/before", 1);
  tree.write("from/before", 1);
  tree.rename("from/x", "to/x");
  tree.write("to/after", 1);
  tree.write("from/after", 1);

  const uint64_t called = live::realtime_us();
  std::optional<uint64_t> read_before;
  const std::vector<Seen> seen = read_all(instances, read_before);
  EXPECT_EQ(seen, (std::vector<Seen>{{0, IN_CREATE, "before"},
                                     {1, IN_CREATE, "before"},
                                     {1, IN_MOVED_FROM, "x"},
                                     {0, IN_MOVED_TO, "x"},
                                     {0, IN_CREATE, "after"},
                                     {1, IN_CREATE, "after"}}));
  ASSERT_TRUE(read_before);
  EXPECT_GE(*read_before, called);
  EXPECT_LE(*read_before, live::realtime_us());

  // Read to their ends: nothing is handed on twice.
  EXPECT_TRUE(read_all(instances, read_before).empty());
}

// A rename made after the arrival's queue was read and before the departure's: the read takes
// the queues once more, and hands the pair on in order.
TEST(WatchInstances, ARenameMadeBetweenTheReadsOfItsTwoQueuesIsReadWhole) {
  live_testing::Tree tree;
  tree.mkdir("from/x");
  tree.mkdir("to");
  int arrivals_fd = -1;
  bool renamed = false;
  const live::WatchInstances instances(2, [&](int fd, void* buffer, size_t size) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EAGAIN && fd == arrivals_fd && !renamed) {
      renamed = true;
      tree.rename("from/x", "to/x");
    }
    return n;
  });
  ASSERT_EQ(instances.size(), 2u);
  arrivals_fd = instances.fd(0);
  constexpr uint32_t kMask = IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
  ASSERT_GE(::inotify_add_watch(instances.fd(0), tree.at("to").c_str(), kMask), 0);
  ASSERT_GE(::inotify_add_watch(instances.fd(1), tree.at("from").c_str(), kMask), 0);
  tree.write("to/before", 1);

  std::optional<uint64_t> read_before;
  EXPECT_EQ(read_all(instances, read_before),
            (std::vector<Seen>{{0, IN_CREATE, "before"}, {1, IN_MOVED_FROM, "x"}, {0, IN_MOVED_TO, "x"}}));
  EXPECT_TRUE(renamed);
}

// The folders of a tree, whose inode numbers come in runs, spread over every instance.
TEST(WatchInstances, InodeNumbersInARunSpreadOverEveryInstance) {
  const live::WatchInstances instances(4);
  ASSERT_EQ(instances.size(), 4u);
  std::vector<size_t> per_instance(4);
  for (uint64_t ino = 5000; ino < 5400; ++ino) ++per_instance[instances.of_inode(ino)];
  for (const size_t n : per_instance) {
    EXPECT_GT(n, 50u);
    EXPECT_LT(n, 150u);
  }
}

}  // namespace

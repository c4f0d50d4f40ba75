#include "core/util/thread_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>

namespace {

// A body whose copy into its thread fails for want of memory.
struct NoRoomToCopy {
  NoRoomToCopy() = default;
  NoRoomToCopy(const NoRoomToCopy&) { throw std::bad_alloc(); }
  void operator()() const {}
};

TEST(ThreadGroup, ABodyThatThrowsFailsOnlyItsThread) {
  util::ThreadGroup group(2);
  std::atomic<int> ran{0};
  EXPECT_TRUE(group.start([] { throw std::runtime_error("worker broke"); }));
  EXPECT_TRUE(group.start([&ran] { ran.fetch_add(1); }));
  group.join();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(group.failure(), "worker broke");
}

// No memory to start a thread is a start that fails, never an exception past the caller, who
// must be able to stop the threads that did start.
TEST(ThreadGroup, NoMemoryToStartIsAFailedStart) {
  std::atomic<bool> stop{false};
  util::ThreadGroup group;
  struct StopOnExit {  // also when the start throws: the group's destructor joins the spinner
    std::atomic<bool>& stop;
    ~StopOnExit() { stop.store(true); }
  } stopper{stop};
  ASSERT_TRUE(group.start([&stop] {
    while (!stop.load()) std::this_thread::yield();
  }));
  EXPECT_FALSE(group.start(NoRoomToCopy{}));
  stop.store(true);
  group.join();
  EXPECT_NE(group.failure().find("could not start a thread"), std::string::npos);
}

}  // namespace

/*
 * Checks that priority::lower_this_thread lowers the CPU nice value and the I/O priority of the
 * calling thread only. Each measurement runs through lowered on a new thread, which sets a
 * starting nice value, lowers the thread to the given level and reads back both priorities. The
 * test thread then confirms that its own nice value did not change.
 */
#include "base/priority.h"

#include <linux/ioprio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

struct Seen {
  int nice;
  long ioprio;
};

// Runs on a fresh thread, so the test's own thread keeps its priority.
Seen lowered(priority::Level level, int nice_before) {
  Seen seen{};
  std::thread([&] {
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), nice_before);
    priority::lower_this_thread(level);
    seen.nice = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    seen.ioprio = ::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, ::gettid());
  }).join();
  return seen;
}

TEST(Priority, LowersOnlyTheCallingThread) {
  const int before = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
  const long io_before = ::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, ::gettid());
  // Without privilege a thread cannot raise its nice value back to 0, so a test process that is
  // already niced or in the idle I/O class could not reach the expected values.
  if (before > 0 || IOPRIO_PRIO_CLASS(io_before) == IOPRIO_CLASS_IDLE) GTEST_SKIP() << "the test runs lowered already";
  const Seen utility = lowered(priority::Level::kUtility, 0);
  EXPECT_EQ(utility.nice, 10);
  EXPECT_EQ(utility.ioprio, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, 7));
  const Seen background = lowered(priority::Level::kBackground, 0);
  EXPECT_EQ(background.nice, 19);
  EXPECT_EQ(IOPRIO_PRIO_CLASS(background.ioprio), IOPRIO_CLASS_IDLE);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, id_t(::gettid())), before);
}

TEST(Priority, NeverRaisesAThreadThatIsLowerAlready) {
  // Starting at nice 15, kUtility's nice 10 would be a raise, so the thread stays at 15.
  EXPECT_EQ(lowered(priority::Level::kUtility, 15).nice, 15);
}

}  // namespace

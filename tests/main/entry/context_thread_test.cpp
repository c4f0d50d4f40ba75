/*
 * Tests the startup step that builds the application context on a thread of its own.
 * run_on_thread_with_stack must run the function on a thread other than the caller's, named
 * app-context and with at least 8 MiB of stack, and must pass on an exception thrown inside it.
 * app_context_or_exit turns failure into exit status 101 with one line on standard error, both
 * when the build throws and when the thread cannot be created. The death tests use the threadsafe
 * style, so the child runs the test from a fresh start instead of only forking.
 */
#include "main/entry/context_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace entry {
namespace {

TEST(ShellConfigTest, BuildRunsOnAThreadWithAnEightMebibyteStack) {
  size_t stack = 0;
  bool other_thread = false;
  char name[16] = {};
  const pthread_t caller = pthread_self();
  entry::run_on_thread_with_stack(entry::kContextStackBytes, entry::kContextThreadName, [&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(caller, pthread_self());
    pthread_getname_np(pthread_self(), name, sizeof name);
  });
  EXPECT_TRUE(other_thread);
  // 8 << 20 is 8388608 bytes; the stack may be rounded up, hence at least rather than equal.
  EXPECT_GE(stack, size_t{8} << 20);
  EXPECT_STREQ(name, "app-context");
  EXPECT_THROW(entry::run_on_thread_with_stack(entry::kContextStackBytes, entry::kContextThreadName,
                                               [] { throw std::runtime_error("x"); }),
               std::runtime_error);
}

TEST(ShellConfigDeathTest, FailedBuildExitsWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(entry::app_context_or_exit([]() -> config::AppContext { throw std::runtime_error("icon damaged"); }),
              testing::ExitedWithCode(101),
              "^seekwell: the generated application context failed during creation: icon damaged\n$");
}

// Caps the address space a little above what the process maps now, so that an 8 MiB stack
// cannot be mapped while small allocations still succeed.
void leave_no_room_for_a_stack() {
  // The first field of /proc/self/statm is the total program size in pages; with 4096-byte pages,
  // 50000 pages plus the 2 MiB margin cap the address space at 204800000 + 2097152 bytes.
  long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  ASSERT_NE(statm, nullptr);
  ASSERT_EQ(std::fscanf(statm, "%ld", &pages), 1);
  std::fclose(statm);
  const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t{2} << 20);
  const rlimit cap{limit, limit};
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &cap), 0);
}

TEST(ShellConfigDeathTest, ThreadThatCannotStartExitsWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The build function exits with 0 if it is ever reached, so only the thread's failure to start
  // can give 101.
  EXPECT_EXIT(
      {
        leave_no_room_for_a_stack();
        entry::app_context_or_exit([]() -> config::AppContext { std::_Exit(0); });
      },
      testing::ExitedWithCode(101), "^seekwell: unable to create thread with 8MiB stack: .+\n$");
}

}  // namespace
}  // namespace entry

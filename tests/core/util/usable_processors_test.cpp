// Thread counts follow the processors a process may run on: a thread pinned to some of them sizes
// its pools by those, whatever the machine has online.
#include <gtest/gtest.h>
#include <sched.h>

#include "core/util/parallel_for.h"

namespace {

TEST(UsableProcessors, APinnedThreadCountsOnlyTheProcessorsItMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  const unsigned allowed = unsigned(CPU_COUNT(&all));
  EXPECT_EQ(util::usable_processors(), allowed);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned pinned = util::usable_processors();
  const unsigned workers = util::worker_count(8);
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(pinned, 1u);
  EXPECT_EQ(workers, 1u);
}

}  // namespace

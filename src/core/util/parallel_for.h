// Fan work out over a few threads.
//
// Worker pools are sized by the number of processors the process may run on, capped per use (16
// walkers, 8 for hashing, searching and sorting), and 4 when the count cannot be read
// (worker_count). `parallel_for` hands task numbers out from one atomic counter, so uneven tasks
// balance themselves; the calling thread works too, and every task has finished when it returns. It starts its helpers on each call,
// unless the calling thread lends it a ThreadTeam for a pass of many calls.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "core/util/thread_team.h"

namespace util {

// The processors this process may run on: those of its affinity mask (a process pinned to some,
// or started in a container's set, runs no faster with more threads than it has processors, only
// switching between them more), else the online ones; 0 when neither can be read.
inline unsigned usable_processors() {
  cpu_set_t usable;
  if (::sched_getaffinity(0, sizeof usable, &usable) == 0 && CPU_COUNT(&usable) > 0)
    return unsigned(CPU_COUNT(&usable));
  return std::thread::hardware_concurrency();
}

// min(usable processors, cap), or min(4, cap) when the count is unknown; at least 1.
inline unsigned worker_count(unsigned cap) {
  unsigned n = usable_processors();
  if (n == 0) n = 4;
  if (n > cap) n = cap;
  return n == 0 ? 1 : n;
}

// Runs task(i) for every i in [0, tasks) on up to `threads` threads (the caller included), those
// of the calling thread's team when it has one (see thread_team.h).
template <typename Task>
void parallel_for(size_t tasks, unsigned threads, Task&& task) {
  if (tasks == 0) return;
  if (threads > 1 && tasks > 1)
    if (ThreadTeam* team = ThreadTeam::current(); team && team->run(tasks, threads, task)) return;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < tasks;) task(i);
  };
  const size_t helpers = threads > 1 ? std::min<size_t>(threads, tasks) - 1 : 0;
  std::vector<std::jthread> pool;
  pool.reserve(helpers);
  for (size_t t = 0; t < helpers; ++t) pool.emplace_back(work);
  work();
}

}  // namespace util

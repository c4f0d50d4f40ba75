/*
 * Tests the part pool through run_parts and collect_parts. A job that finds the pool busy runs
 * every part on its caller's thread, and nested jobs stay on their outer part's thread. Exceptions
 * from the caller's part or a helper reach the caller only once the running parts have returned,
 * and the pool still serves later jobs. BlockedJob holds the pool with two latches so that another
 * job can meet it busy.
 */
#include "core/query/part_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/query/row_parts.h"

namespace query {
namespace {

// A job whose part 0 holds the pool until released, on a thread of its own.
class BlockedJob {
 public:
  BlockedJob()
      : thread_([this] {
          run_parts(ran_.size(), ran_.size(), [this](size_t i) {
            if (i == 0) {
              inside_.count_down();
              release_.wait();
            }
            ++ran_[i];
          });
        }) {
    // Waits until part 0 is running, so the pool is held once the constructor returns.
    inside_.wait();
  }

  // Lets part 0 return, waits for the job and tells whether every part ran once.
  bool finish() {
    // Until this count-down, part 0 stays blocked and the job cannot finish.
    release_.count_down();
    thread_.join();
    for (const std::atomic<int>& n : ran_)
      if (n != 1) return false;
    return true;
  }

 private:
  // Atomic counters, since the other parts of the job may run on other threads while part 0 waits.
  std::vector<std::atomic<int>> ran_ = std::vector<std::atomic<int>>(4);
  std::latch inside_{1}, release_{1};
  std::thread thread_;  // last: started once the rest exists
};

TEST(QueryPartPool, AJobThatFindsThePoolBusyRunsOnItsOwnThreadAtOnce) {
  BlockedJob first;
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::thread::id> ran_on(8);
  // The pool is held by first's part 0, so all eight parts must report the caller's thread id.
  run_parts(ran_on.size(), ran_on.size(), [&](size_t i) { ran_on[i] = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::vector<std::thread::id>(8, caller));
  EXPECT_TRUE(first.finish());
}

TEST(QueryPartPool, PartsThatRunPartsKeepToTheirOwnThread) {
  constexpr size_t kOuter = 8, kInner = 8;
  std::vector<std::atomic<int>> ran(kOuter * kInner);
  std::atomic<int> elsewhere = 0;
  run_parts(kOuter, kOuter, [&](size_t i) {
    const std::thread::id outer = std::this_thread::get_id();
    run_parts(kInner, kInner, [&](size_t j) {
      ++ran[i * kInner + j];
      // Counts any inner part that ran on a thread other than its outer part's.
      if (std::this_thread::get_id() != outer) ++elsewhere;
    });
  });
  for (const std::atomic<int>& n : ran) EXPECT_EQ(n, 1);
  EXPECT_EQ(elsewhere, 0);
}

// Part 0 is the caller's, so while it waits part 1 can only run on a helper.
TEST(QueryPartPool, CarriesAHelpersExceptionToTheCallerAndServesTheNextJob) {
  // Part 0 waits until part 1 has thrown, which can only happen if a helper ran part 1. The
  // exception then reaches the caller.
  std::latch helper_threw(1);
  EXPECT_THROW(run_parts(2, 2, [&](size_t i) {
    if (i == 0) return helper_threw.wait();
    helper_threw.count_down();
    throw std::runtime_error("part 1");
  }), std::runtime_error);

  std::latch helper_ran(1);
  // The same handshake on a fresh job shows that a helper is still serving. Without one, part 0
  // would wait forever.
  run_parts(2, 2, [&](size_t i) { i == 0 ? helper_ran.wait() : helper_ran.count_down(); });
}

TEST(QueryPartPool, RethrowsOnlyOnceTheRunningPartsHaveReturned) {
  std::latch helper_started(1), caller_throws(1);
  std::atomic<bool> helper_returned = false;
  try {
    run_parts(2, 2, [&](size_t i) {
      if (i == 1) {
        helper_started.count_down();
        caller_throws.wait();
        helper_returned = true;
        return;
      }
      // The caller's part throws only after the helper has started, and the helper returns only
      // after that, so the catch proves that run_parts waited for it.
      helper_started.wait();
      caller_throws.count_down();
      throw std::runtime_error("part 0");
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error&) {
    EXPECT_TRUE(helper_returned);
  }
}

TEST(QueryRowParts, CarriesAnExceptionOfAnyRangeToTheCaller) {
  const std::vector<RowRange> ranges = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}};
  for (size_t threads : {1, 2, 8}) {
    for (uint32_t failing : {0, 3, 7}) {
      std::vector<uint32_t> out;
      auto work = [&](RowRange r, std::vector<uint32_t>& list) {
        if (r.begin == failing) throw std::runtime_error("range");
        list.push_back(r.begin);
      };
      // Failing ranges at the start, middle and end, each tried with one, two and eight threads,
      // must all propagate.
      EXPECT_THROW(collect_parts(ranges, threads, work, out), std::runtime_error)
          << threads << " threads, range " << failing;
    }
  }
}

}  // namespace
}  // namespace query

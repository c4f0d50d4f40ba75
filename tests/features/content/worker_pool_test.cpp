#include "features/content/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>

namespace {

// Every lane runs once a batch with its own kit, which its thread keeps for the next batch.
TEST(WorkerPool, EachLaneRunsOnceABatchAndKeepsItsKit) {
  content::WorkerPool pool(3);
  std::mutex mutex;
  std::multiset<size_t> lanes;
  std::set<const content::WorkerKit*> kits;
  const auto lane = [&](size_t index, content::WorkerKit& kit) {
    const std::lock_guard lock(mutex);
    lanes.insert(index);
    kits.insert(&kit);
    kit.raw.window.push_back(char('a' + index));
  };
  for (int batch = 0; batch < 2; ++batch) {
    ASSERT_TRUE(pool.start(3, lane));
    EXPECT_EQ(pool.wait(), "");
  }
  EXPECT_EQ(lanes, (std::multiset<size_t>{0, 0, 1, 1, 2, 2}));
  EXPECT_EQ(kits.size(), 3u);
  for (const content::WorkerKit* kit : kits) EXPECT_EQ(kit->raw.window.size(), 2u);  // grown in both batches
  ASSERT_TRUE(pool.start(1, lane));  // fewer lanes: the others wait for the next batch
  EXPECT_EQ(pool.wait(), "");
  EXPECT_EQ(lanes.count(0), 3u);
  EXPECT_EQ(lanes.size(), 7u);
}

// A lane that throws fails its batch and nothing else; a batch that runs refuses another, and
// one above the pool's size is refused.
TEST(WorkerPool, AFailureIsTheBatchsAndABusyPoolRefuses) {
  content::WorkerPool pool(2);
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  std::atomic<int> finished{0};
  ASSERT_TRUE(pool.start(2, [&](size_t index, content::WorkerKit&) {
    if (index == 1) throw std::runtime_error("lane one broke");
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return release; });
    finished.fetch_add(1);
  }));
  EXPECT_FALSE(pool.start(1, [](size_t, content::WorkerKit&) {}));
  {
    const std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  EXPECT_EQ(pool.wait(), "lane one broke");
  EXPECT_EQ(finished.load(), 1);
  EXPECT_FALSE(pool.start(3, [](size_t, content::WorkerKit&) {}));
  ASSERT_TRUE(pool.start(2, [](size_t, content::WorkerKit&) {}));
  EXPECT_EQ(pool.wait(), "");
}

}  // namespace

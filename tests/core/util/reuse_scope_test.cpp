// Large blocks given back inside a reuse scope are handed out again, whole or cut, with the
// contents their pages had; outside a scope they are unmapped as before.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>

#include "core/util/huge_page_allocator.h"

namespace {

using util::huge_pages::allocate;
using util::huge_pages::deallocate;
using util::huge_pages::kHugePage;
using util::huge_pages::ReuseScope;

TEST(ReuseScope, AFreedBlockIsCutForTheNextBlocksWithItsPages) {
  ReuseScope scope;
  char* const big = static_cast<char*>(allocate(4 * kHugePage));
  std::memset(big, 'x', 4 * kHugePage);
  deallocate(big, 4 * kHugePage);
  char* const first = static_cast<char*>(allocate(kHugePage + 1));  // takes two huge pages
  char* const second = static_cast<char*>(allocate(2 * kHugePage));
  EXPECT_EQ(first, big);
  EXPECT_EQ(second, big + 2 * kHugePage);
  EXPECT_EQ(second[2 * kHugePage - 1], 'x') << "the kept pages are handed out as they were";
  char* const fresh = static_cast<char*>(allocate(kHugePage));  // nothing kept is left
  EXPECT_TRUE(fresh < big || fresh >= big + 4 * kHugePage);
  for (auto [p, n] : {std::pair{first, kHugePage + 1}, {second, 2 * kHugePage}, {fresh, kHugePage}}) deallocate(p, n);
}

TEST(ReuseScope, TheSmallestBlockThatFitsIsTakenAndSmallBlocksStayOnTheHeap) {
  ReuseScope scope;
  char* const large = static_cast<char*>(allocate(3 * kHugePage));
  char* const small = static_cast<char*>(allocate(kHugePage));
  deallocate(large, 3 * kHugePage);
  deallocate(small, kHugePage);
  EXPECT_EQ(allocate(kHugePage), small);
  EXPECT_EQ(allocate(3 * kHugePage), large);
  void* const heap = allocate(1024);
  deallocate(heap, 1024);
  deallocate(small, kHugePage);
  deallocate(large, 3 * kHugePage);
}

bool mapped(const void* at) { return msync(const_cast<void*>(at), kHugePage, MS_ASYNC) == 0; }

TEST(ReuseScope, WhatIsLeftIsUnmappedWhenTheLastScopeEnds) {
  char* block;
  char* part;
  {
    ReuseScope outer;
    block = static_cast<char*>(allocate(2 * kHugePage));
    {
      ReuseScope inner;
      deallocate(block, 2 * kHugePage);
    }
    part = static_cast<char*>(allocate(kHugePage));  // the outer scope still keeps the block
    EXPECT_EQ(part, block);
    EXPECT_TRUE(mapped(block + kHugePage));
  }
  ReuseScope::kept().wait_until_unmapped();
  EXPECT_FALSE(mapped(block + kHugePage)) << "the part nobody took is given back";
  EXPECT_TRUE(mapped(part));
  deallocate(part, kHugePage);  // outside a scope: unmapped at once
  EXPECT_FALSE(mapped(part));
}

}  // namespace

// A container whose allocator leaves new elements unwritten: resize() writes nothing into the
// block, and once handed to an allocator of the default kind, new elements are value-initialised
// again and the block is kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "core/util/huge_page_allocator.h"

namespace {

using util::BigVector;
using util::HugePageAllocator;
using util::NewElements;
using util::huge_pages::allocate;
using util::huge_pages::deallocate;
using util::huge_pages::kHugePage;
using util::huge_pages::Pages;
using util::huge_pages::ReuseScope;

struct Row {
  uint64_t a = 7;
  uint64_t b = 9;
};
constexpr size_t kRows = kHugePage / sizeof(Row);

// A block of one huge page filled with 'x', kept by `scope` for the next block of its size.
char* kept_block(const ReuseScope&) {
  char* const block = static_cast<char*>(allocate(kHugePage, Pages::kSmall));
  std::memset(block, 'x', kHugePage);
  deallocate(block, kHugePage);
  return block;
}

bool holds_x(const BigVector<Row>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    char bytes[sizeof(Row)];
    std::memcpy(bytes, &rows[i], sizeof bytes);
    for (char c : bytes)
      if (c != 'x') return false;
  }
  return true;
}

TEST(NewElements, UnwrittenRowsKeepTheBlockAsItWasUntilTheyAreHandedOver) {
  const ReuseScope scope;
  char* const block = kept_block(scope);
  BigVector<Row> unwritten{HugePageAllocator<Row>(Pages::kSmall, NewElements::kUnwritten)};
  unwritten.resize(kRows);
  ASSERT_EQ(static_cast<void*>(unwritten.data()), block);
  EXPECT_TRUE(holds_x(unwritten));

  BigVector<Row> handed(std::move(unwritten), HugePageAllocator<Row>(Pages::kSmall));
  EXPECT_EQ(static_cast<void*>(handed.data()), block) << "the block moves over as it is";
  EXPECT_EQ(handed.get_allocator().new_elements, NewElements::kValueInitialised);
  handed.resize(kRows + 1);
  EXPECT_EQ(handed.back().a, 7u);
  EXPECT_EQ(handed.back().b, 9u);
}

TEST(NewElements, ByDefaultNewRowsTakeTheirDefaultValues) {
  const ReuseScope scope;
  char* const block = kept_block(scope);
  BigVector<Row> rows{HugePageAllocator<Row>(Pages::kSmall)};
  rows.resize(kRows);
  ASSERT_EQ(static_cast<void*>(rows.data()), block);
  EXPECT_EQ(rows.front().a, 7u);
  EXPECT_EQ(rows.back().b, 9u);
}

}  // namespace

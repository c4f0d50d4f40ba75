#include "features/search/keyed_order.h"
#include "features/search/ref_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace search {
namespace {

// What every ordering must give: a stable sort of a copy by the key.
template <typename Key>
state::ResultSet stable_sorted(state::ResultSet refs, const std::vector<Key>& keys) {
  std::stable_sort(refs.begin(), refs.end(),
                   [&](const auto& a, const auto& b) { return keys[a.second] < keys[b.second]; });
  return refs;
}

// refs[i] = (0, i), so a reference tells its key's index.
state::ResultSet numbered(size_t size) {
  state::ResultSet refs;
  for (size_t i = 0; i < size; ++i) refs.emplace_back(0, uint32_t(i));
  return refs;
}

// Sets with many ties and long permutation cycles; keys that differ only in high bytes, only in
// low bytes, or everywhere.
TEST(KeyedOrderTest, NumericKeysGiveAStableSort) {
  std::mt19937_64 random(7);
  for (const size_t size : {0u, 1u, 2u, 17u, 5000u}) {
    for (const uint64_t spread : {uint64_t{1}, uint64_t{3}, uint64_t{1} << 40, ~uint64_t{0}}) {
      std::vector<uint64_t> keys;
      for (size_t i = 0; i < size; ++i) keys.push_back(spread == ~uint64_t{0} ? random() : random() % spread << 20);
      const state::ResultSet refs = numbered(size);
      state::ResultSet fast = refs, generic = refs;
      order_by_keys(fast, keys);
      order_by_key(generic, [&](const auto& ref) { return keys[ref.second]; });
      EXPECT_EQ(fast, stable_sorted(refs, keys)) << size << " refs, spread " << spread;
      EXPECT_EQ(generic, stable_sorted(refs, keys)) << size << " refs, spread " << spread;
    }
  }
}

// A set large enough to be sorted on several threads, each byte spread over its slices: ties in
// every slice, and keys whose order the later bytes' passes must keep from the earlier ones.
TEST(KeyedOrderTest, NumericKeysOfALargeSetGiveTheSameStableSort) {
  std::mt19937_64 random(11);
  const size_t size = 8 * kRefsPerKeyThread + 123;
  for (const uint64_t spread : {uint64_t{7}, uint64_t{1} << 12, uint64_t{1} << 20, ~uint64_t{0}}) {
    std::vector<uint64_t> keys;
    for (size_t i = 0; i < size; ++i) keys.push_back(spread == ~uint64_t{0} ? random() : (random() % spread) * 0x0101);
    const state::ResultSet refs = numbered(size);
    state::ResultSet sorted = refs;
    order_by_keys(sorted, keys);
    EXPECT_EQ(sorted, stable_sorted(refs, keys)) << "spread " << spread;
  }
}

// Texts compare as unsigned bytes, a proper prefix first, with a shared prefix of any length
// (none, shorter than a seven-byte chunk, longer) before the bytes that differ, and runs of
// equal keys over several chunks.
TEST(KeyedOrderTest, TextKeysGiveAStableByteWiseSort) {
  std::mt19937 random(11);
  const std::string alphabet("ab\0\xc3\xa9Z", 6);  // a NUL byte sorts after a text that ends
  const char* stems[] = {"", "documents/reports/", "downloads/"};  // long runs that share chunks
  for (const std::string prefix : {"", "/r/", "/home/bench/documents/"}) {
    for (const size_t size : {2u, 50u, 3000u}) {
      std::vector<std::string> keys;
      for (size_t i = 0; i < size; ++i) {
        if (i % 3 == 2) {  // a copy of an earlier key, so equal keys run over several chunks
          keys.push_back(keys[random() % i]);
          continue;
        }
        std::string key = prefix + stems[random() % 3];
        for (size_t n = random() % 20; n > 0; --n) key.push_back(alphabet[random() % alphabet.size()]);
        keys.push_back(key);
      }
      keys.push_back(prefix);  // the shortest key is the shared prefix itself
      state::ResultSet refs = numbered(keys.size());
      const state::ResultSet expected = stable_sorted(refs, keys);
      order_by_keys(refs, keys);
      EXPECT_EQ(refs, expected) << size << " refs after \"" << prefix << '"';
    }
  }
}

}  // namespace
}  // namespace search

// A set of node numbers found by a key that the nodes themselves hold.
//
// The watch tree finds a node by its watch descriptor and by (parent, name). A map from key to
// node would store each key a second time (and a node-based map a heap block per entry); here
// the table holds only 4-byte node numbers with linear probing, and the caller's functions say
// what a node's hash is and whether it has the key sought. A live index watches one folder in
// eight, so a table of under 1 byte per indexed entry replaces maps of 3-5.
//
// Invariants: every member sits in the run of occupied slots that starts at the home slot of
// its hash (erasing shifts the following run back, so there are no tombstones); the load stays
// at most 7/8. The table grows by half, to any size (the home slot is the hash scaled to the
// size, not masked), so it is between 58 % and 88 % full instead of the 44-88 % of doubling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace live {

class NodeSet {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  size_t size() const { return count_; }

  // The member that `match` accepts among those whose hash is `hash`, or kNone.
  template <typename Match>
  uint32_t find(uint64_t hash, Match&& match) const {
    if (slots_.empty()) return kNone;
    for (size_t i = home(hash); slots_[i] != kNone; i = after(i))
      if (match(slots_[i])) return slots_[i];
    return kNone;
  }

  // Adds `node`, whose hash is `hash`; hash_of(n) gives the hash of any member (for a rehash).
  template <typename HashOf>
  void insert(uint32_t node, uint64_t hash, HashOf&& hash_of) {
    if ((count_ + 1) * 8 > slots_.size() * 7) grow(hash_of);
    size_t i = home(hash);
    while (slots_[i] != kNone) i = after(i);
    slots_[i] = node;
    ++count_;
  }

  // Takes out `node`, whose hash is `hash`; false when it is no member.
  template <typename HashOf>
  bool erase(uint32_t node, uint64_t hash, HashOf&& hash_of) {
    if (slots_.empty()) return false;
    size_t i = home(hash);
    while (slots_[i] != node) {
      if (slots_[i] == kNone) return false;
      i = after(i);
    }
    // Backward-shift deletion: a later member of the run moves into the hole unless its home
    // slot lies cyclically after the hole, up to where it sits.
    for (size_t j = after(i); slots_[j] != kNone; j = after(j)) {
      const size_t h = home(hash_of(slots_[j]));
      const bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
      if (stays) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = kNone;
    --count_;
    return true;
  }

  size_t memory_bytes() const { return slots_.capacity() * sizeof(uint32_t); }

 private:
  size_t after(size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }
  // Fibonacci hashing spreads near keys (descriptors are handed out in sequence) over 64 bits,
  // which are then scaled to the table's size.
  size_t home(uint64_t hash) const {
    return size_t((static_cast<unsigned __int128>(hash * 0x9E3779B97F4A7C15ULL) * slots_.size()) >> 64);
  }

  template <typename HashOf>
  void grow(HashOf&& hash_of) {
    std::vector<uint32_t> old(slots_.empty() ? 16 : slots_.size() + slots_.size() / 2, kNone);
    old.swap(slots_);
    count_ = 0;
    for (uint32_t node : old) {
      if (node == kNone) continue;
      size_t i = home(hash_of(node));
      while (slots_[i] != kNone) i = after(i);
      slots_[i] = node;
      ++count_;
    }
  }

  std::vector<uint32_t> slots_;
  size_t count_ = 0;
};

}  // namespace live

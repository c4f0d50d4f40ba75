// A set of node numbers found by a key that the nodes themselves hold.
//
// The watch tree finds a node by its watch descriptor and by (parent, name). A map from key to
// node would store each key a second time (and a node-based map a heap block per entry); here
// the table holds only 4-byte node numbers with linear probing, and the caller's functions say
// what a node's hash is and whether it has the key sought. A live index watches one folder in
// eight, so a table of ~1 byte per indexed entry replaces maps of 3-5.
//
// Invariants: every member sits in the run of occupied slots that starts at the home slot of
// its hash (erasing shifts the following run back, so there are no tombstones); the load stays
// at most 3/4, so a search ends at a free slot soon.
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
    for (size_t i = home(hash); slots_[i] != kNone; i = (i + 1) & mask())
      if (match(slots_[i])) return slots_[i];
    return kNone;
  }

  // Adds `node`, whose hash is `hash`; hash_of(n) gives the hash of any member (for a rehash).
  template <typename HashOf>
  void insert(uint32_t node, uint64_t hash, HashOf&& hash_of) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow(hash_of);
    size_t i = home(hash);
    while (slots_[i] != kNone) i = (i + 1) & mask();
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
      i = (i + 1) & mask();
    }
    // Backward-shift deletion: a later member of the run moves into the hole unless its home
    // slot lies cyclically after the hole, up to where it sits.
    for (size_t j = (i + 1) & mask(); slots_[j] != kNone; j = (j + 1) & mask()) {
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
  size_t mask() const { return slots_.size() - 1; }
  // Fibonacci hashing spreads near keys (descriptors are handed out in sequence) over the table.
  size_t home(uint64_t hash) const { return size_t((hash * 0x9E3779B97F4A7C15ULL) >> shift_); }

  template <typename HashOf>
  void grow(HashOf&& hash_of) {
    std::vector<uint32_t> old(slots_.empty() ? 16 : slots_.size() * 2, kNone);
    old.swap(slots_);
    shift_ = 64 - unsigned(__builtin_ctzll(slots_.size()));
    count_ = 0;
    for (uint32_t node : old) {
      if (node == kNone) continue;
      size_t i = home(hash_of(node));
      while (slots_[i] != kNone) i = (i + 1) & mask();
      slots_[i] = node;
      ++count_;
    }
  }

  std::vector<uint32_t> slots_;
  size_t count_ = 0;
  unsigned shift_ = 64;
};

}  // namespace live

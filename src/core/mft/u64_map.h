// A flat open-addressing hash map from u64 keys to small values.
//
// The index keeps millions of keys, so a node-based map (one heap node per key, ~50 bytes of
// overhead) would cost more than the rows themselves. Here keys and values sit in two parallel
// arrays of a power-of-two capacity with linear probing; erasing shifts the following run back,
// so there are no tombstones and lookups stay short after many live edits. The maximum load is
// 7/8.
//
// The key ~0 marks a free slot; a real ~0 key is kept in a side slot so every u64 is a key.
// Iteration order is unspecified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/util/huge_page_allocator.h"

namespace mft {

template <typename V>
class U64Map {
 public:
  U64Map() = default;

  size_t size() const { return count_ + (has_free_key_ ? 1 : 0); }
  bool empty() const { return size() == 0; }

  // Makes room for n keys without rehashing.
  void reserve(size_t n) {
    size_t want = 16;
    while (want * 7 / 8 < n) want *= 2;
    if (want > keys_.size()) rehash(want);
  }

  // The value of key, or nullptr.
  const V* find(uint64_t key) const {
    if (key == kFree) return has_free_key_ ? &free_key_value_ : nullptr;
    if (keys_.empty()) return nullptr;
    for (size_t i = slot_of(key);; i = (i + 1) & mask()) {
      if (keys_[i] == key) return &values_[i];
      if (keys_[i] == kFree) return nullptr;
    }
  }
  V* find(uint64_t key) { return const_cast<V*>(std::as_const(*this).find(key)); }

  bool contains(uint64_t key) const { return find(key) != nullptr; }

  // The value of key, inserted as V{} when absent; `inserted` tells which happened.
  V& get_or_insert(uint64_t key, bool* inserted = nullptr) {
    if (key == kFree) {
      if (inserted) *inserted = !has_free_key_;
      if (!has_free_key_) free_key_value_ = V{};
      has_free_key_ = true;
      return free_key_value_;
    }
    if ((count_ + 1) * 8 > keys_.size() * 7) rehash(keys_.empty() ? 16 : keys_.size() * 2);
    size_t i = slot_of(key);
    for (; keys_[i] != kFree; i = (i + 1) & mask()) {
      if (keys_[i] == key) {
        if (inserted) *inserted = false;
        return values_[i];
      }
    }
    keys_[i] = key;
    values_[i] = V{};
    ++count_;
    if (inserted) *inserted = true;
    return values_[i];
  }

  V& operator[](uint64_t key) { return get_or_insert(key); }

  bool erase(uint64_t key) {
    if (key == kFree) return std::exchange(has_free_key_, false);
    if (keys_.empty()) return false;
    size_t i = slot_of(key);
    while (keys_[i] != key) {
      if (keys_[i] == kFree) return false;
      i = (i + 1) & mask();
    }
    // Backward-shift deletion: pull later members of the probe run into the hole when their home
    // slot does not lie cyclically between the hole and their current slot.
    for (size_t j = (i + 1) & mask(); keys_[j] != kFree; j = (j + 1) & mask()) {
      size_t home = slot_of(keys_[j]);
      bool stays = (i <= j) ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      keys_[i] = keys_[j];
      values_[i] = values_[j];
      i = j;
    }
    keys_[i] = kFree;
    --count_;
    return true;
  }

  void clear() {
    keys_.clear();
    values_.clear();
    count_ = 0;
    has_free_key_ = false;
  }

  template <typename F>
  void for_each(F&& f) const {
    for (size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i] != kFree) f(keys_[i], values_[i]);
    if (has_free_key_) f(kFree, free_key_value_);
  }

  // Bytes held by the arrays, for memory accounting.
  size_t memory_bytes() const { return keys_.capacity() * sizeof(uint64_t) + values_.capacity() * sizeof(V); }

 private:
  static constexpr uint64_t kFree = ~uint64_t{0};

  size_t mask() const { return keys_.size() - 1; }
  size_t slot_of(uint64_t key) const {
    // Fibonacci hashing: the multiply spreads sequential frns over the whole table.
    return size_t((key * 0x9E3779B97F4A7C15ULL) >> shift_);
  }

  void rehash(size_t capacity) {
    util::BigVector<uint64_t> old_keys(capacity, kFree);  // the new arrays, until the swap
    util::BigVector<V> old_values(capacity);
    old_keys.swap(keys_);
    old_values.swap(values_);
    shift_ = 64 - __builtin_ctzll(capacity);
    count_ = 0;
    for (size_t i = 0; i < old_keys.size(); ++i) {
      if (old_keys[i] == kFree) continue;
      size_t j = slot_of(old_keys[i]);
      while (keys_[j] != kFree) j = (j + 1) & mask();
      keys_[j] = old_keys[i];
      values_[j] = old_values[i];
      ++count_;
    }
  }

  util::BigVector<uint64_t> keys_;
  util::BigVector<V> values_;
  size_t count_ = 0;
  unsigned shift_ = 64;
  bool has_free_key_ = false;
  V free_key_value_{};
};

}  // namespace mft

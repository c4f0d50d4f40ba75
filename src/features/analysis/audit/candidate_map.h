// The candidate copies of an audit: for each (lower-case name, size) key of the folder, up to
// kMaxCandidates full paths in the order the candidate pass found them.
//
// Flat, because it is built under the `indexes` lock while the candidate pass waits for its
// keys: the entries sit in one array in the order they were added, found through an
// open-addressing table of key hashes with a chain per hash, so adding tens of thousands of
// keys makes no node per key, and freeing them is a few blocks. Entries are never moved once
// the table is built, so a list's address stays valid while the pass fills it. A key whose list
// is empty counts as absent for find(); drop_empty() removes those entries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "features/analysis/audit/audit_records.h"
#include "core/mft/u64_map.h"

namespace audit {

class CandidateMap {
 public:
  using Entry = std::pair<Key, std::vector<std::string>>;

  void reserve(size_t keys);

  // The list of the key, added empty when the key is new.
  std::vector<std::string>& operator[](const Key& key) { return list_of(key.first, key.second); }
  std::vector<std::string>& list_of(std::string_view name, uint64_t size);

  // The list of the key; nullptr when the key is absent.
  std::vector<std::string>* find(std::string_view name, uint64_t size);
  // The candidates of the key; empty when it has none.
  std::span<const std::string> candidates(std::string_view name, uint64_t size) const;

  // The key's place among the entries (kAbsent when it has none), for a caller that keeps
  // something per candidate: the audit's memo of reads holds one slot per listed path.
  static constexpr uint32_t kAbsent = ~uint32_t{0};
  uint32_t entry_of(std::string_view name, uint64_t size) const;
  std::span<const std::string> list(uint32_t entry) const { return entries_[entry].second; }

  // Removes the entries whose list is empty; entries keep their order.
  void drop_empty();

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

  // The same keys with the same lists, added in the same order.
  bool operator==(const CandidateMap& other) const { return entries_ == other.entries_; }

 private:
  uint32_t position(std::string_view name, uint64_t size, uint64_t hash) const;
  void link(uint32_t at, uint64_t hash);

  std::vector<Entry> entries_;
  mft::U64Map<uint32_t> first_;  // key hash -> the first entry with it
  std::vector<uint32_t> next_;   // entry -> the next entry with the same hash, or kAbsent
};

}  // namespace audit

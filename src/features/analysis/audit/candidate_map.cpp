/*
 * Stores the candidate lists as one vector of entries, found through hash chains. first_ maps a
 * key hash to the newest entry with that hash, and next_ links each entry to the one added before
 * it with the same hash. position() walks a chain, comparing size and name. list_of() appends and
 * links an entry for a new key. drop_empty() rebuilds all three arrays from the entries that
 * remain.
 */
#include "features/analysis/audit/candidate_map.h"

#include <algorithm>
#include <functional>

namespace audit {

namespace {

// Keys that collide here are still told apart in position() by the full name and size comparison.
uint64_t key_hash(std::string_view name, uint64_t size) {
  return std::hash<std::string_view>{}(name) ^ (std::hash<uint64_t>{}(size) * 0x9E3779B97F4A7C15ull);
}

}  // namespace

void CandidateMap::reserve(size_t keys) {
  entries_.reserve(keys);
  next_.reserve(keys);
  first_.reserve(keys);
}

uint32_t CandidateMap::position(std::string_view name, uint64_t size, uint64_t hash) const {
  const uint32_t* first = first_.find(hash);
  for (uint32_t at = first ? *first : kAbsent; at != kAbsent; at = next_[at]) {
    const Key& key = entries_[at].first;
    if (key.second == size && key.first == name) return at;
  }
  return kAbsent;
}

void CandidateMap::link(uint32_t at, uint64_t hash) {
  bool inserted = false;
  uint32_t& first = first_.get_or_insert(hash, &inserted);
  // next_ grows in step with entries_, so this slot belongs to entry `at`. A new hash ends its
  // chain with kAbsent; otherwise the new entry points to the old head and then becomes the head.
  next_.push_back(inserted ? kAbsent : first);
  first = at;
}

std::vector<std::string>& CandidateMap::list_of(std::string_view name, uint64_t size) {
  const uint64_t hash = key_hash(name, size);
  uint32_t at = position(name, size, hash);
  if (at == kAbsent) {
    at = uint32_t(entries_.size());
    entries_.emplace_back(Key{std::string(name), size}, std::vector<std::string>{});
    link(at, hash);
  }
  return entries_[at].second;
}

std::vector<std::string>* CandidateMap::find(std::string_view name, uint64_t size) {
  const uint32_t at = position(name, size, key_hash(name, size));
  return at == kAbsent ? nullptr : &entries_[at].second;
}

std::span<const std::string> CandidateMap::candidates(std::string_view name, uint64_t size) const {
  const uint32_t at = entry_of(name, size);
  if (at == kAbsent) return {};
  return list(at);
}

uint32_t CandidateMap::entry_of(std::string_view name, uint64_t size) const {
  return position(name, size, key_hash(name, size));
}

void CandidateMap::drop_empty() {
  // Returns early when no list is empty, so the common case leaves the table untouched.
  if (std::none_of(entries_.begin(), entries_.end(), [](const Entry& entry) { return entry.second.empty(); })) return;
  std::vector<Entry> kept;
  kept.reserve(entries_.size());
  for (Entry& entry : entries_)
    if (!entry.second.empty()) kept.push_back(std::move(entry));
  entries_.clear();
  next_.clear();
  first_.clear();
  reserve(kept.size());
  for (Entry& entry : kept) {
    const uint32_t at = uint32_t(entries_.size());
    const uint64_t hash = key_hash(entry.first.first, entry.first.second);
    entries_.push_back(std::move(entry));
    link(at, hash);
  }
}

}  // namespace audit

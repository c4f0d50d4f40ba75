/*
 * Keeps two hash maps in step, identity to frns and frn to identity, so each direction is one
 * lookup. add goes through remove first, which leaves an frn under one identity only, and remove
 * erases an identity once its last frn leaves. move_device rebuilds the whole table from a
 * snapshot.
 */
#include "core/mft/hard_links.h"

#include <algorithm>

namespace mft {

void HardLinks::add(uint64_t frn, platform::FileKey file) {
  // Already noted under this identity: returning here keeps it listed once.
  if (file_of(frn) == file) return;
  remove(frn);
  names_[file].push_back(frn);
  file_of_.emplace(frn, file);
}

void HardLinks::note(uint64_t frn, platform::FileKey file, uint64_t links) {
  if (links > 1)
    add(frn, file);
  else
    remove(frn);
}

void HardLinks::remove(uint64_t frn) {
  const auto found = file_of_.find(frn);
  if (found == file_of_.end()) return;
  const auto names = names_.find(found->second);
  std::vector<uint64_t>& frns = names->second;
  frns.erase(std::find(frns.begin(), frns.end(), frn));
  // An identity with no frns left is erased, so names_ holds only identities that still have
  // names.
  if (frns.empty()) names_.erase(names);
  file_of_.erase(found);
}

std::span<const uint64_t> HardLinks::names_of(platform::FileKey file) const {
  const auto found = names_.find(file);
  if (found == names_.end()) return {};
  return found->second;
}

std::optional<platform::FileKey> HardLinks::file_of(uint64_t frn) const {
  const auto found = file_of_.find(frn);
  if (found == file_of_.end()) return std::nullopt;
  return found->second;
}

void HardLinks::move_device(uint64_t from, uint64_t to) {
  // Snapshot first, since the reset clears the maps it reads.
  const std::vector<LinkedName> names = all();
  *this = HardLinks();
  for (const LinkedName& name : names)
    if (name.file.dev == dev_t(from)) add(name.frn, {dev_t(to), name.file.ino});
}

std::vector<LinkedName> HardLinks::all() const {
  std::vector<LinkedName> out;
  out.reserve(file_of_.size());
  for (const auto& [frn, file] : file_of_) out.push_back({frn, file});
  return out;
}

size_t HardLinks::memory_bytes() const {
  // A node of each map holds its key, value and the link to the next node, besides the buckets.
  constexpr size_t kNodeLink = sizeof(void*);
  // An estimate: one pointer per bucket, plus each node's key, value and link, and each frn list's
  // capacity.
  size_t bytes = (names_.bucket_count() + file_of_.bucket_count()) * sizeof(void*);
  bytes += file_of_.size() * (sizeof(uint64_t) + sizeof(platform::FileKey) + kNodeLink);
  for (const auto& [file, frns] : names_)
    bytes += sizeof(file) + sizeof(frns) + kNodeLink + frns.capacity() * sizeof(uint64_t);
  return bytes;
}

}  // namespace mft

#include "features/analysis/audit/classify.h"

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace audit {

namespace {

// The path a candidate was read at: for a link, the real path of the file it leads to.
const std::string& place_of(const std::string& copy, const Probed& probed) {
  return probed.target.empty() ? copy : probed.target;
}

// Whether a candidate can stand for the audited file: read, another file than it (by device and
// inode), and one that can stay (for a link, the file it leads to).
bool stands_for(const std::string& copy, const Probed& probed, const std::optional<analysis::FileKey>& own,
                const FileProbe& probe) {
  const bool another_file = own && probed.identity && *own != *probed.identity;
  if (!probed.hash.ok || !another_file) return false;
  return !probe.can_stay || probe.can_stay(place_of(copy, probed), *probed.identity);
}

// Whether the audited file is a link that another link with the same text, outside the audited
// folder, stands for.
bool same_link(const std::string& copy, const Probed& probed, const Probed& own, const FileProbe& probe) {
  if (!own.link || !probed.link || own.link->text != probed.link->text || own.link->own == probed.link->own)
    return false;
  return !probe.can_stay || probe.can_stay(copy, probed.link->own);
}

// The candidates of an item in the order they are tried: its copy at the same place below
// another folder first, when the collection found one beyond the key's list, then the list.
class Copies {
 public:
  Copies(const Item& item, uint64_t size, const CandidateMap& candidates)
      : mirror_(item.mirror),
        entry_(item.unindexed ? CandidateMap::kAbsent : candidates.entry_of(item.lower_name, size)),
        listed_(entry_ == CandidateMap::kAbsent ? std::span<const std::string>() : candidates.list(entry_)) {}

  bool empty() const { return mirror_.empty() && listed_.empty(); }

  // The place (place_of) of the first candidate, tried in that order, that found(path, its read)
  // holds for; none when it holds for none.
  template <typename Found>
  std::optional<std::string> first(HashMemo& memo, const Found& found) const {
    if (!mirror_.empty()) {
      if (const Probed& probed = memo.get(mirror_); found(mirror_, probed)) return place_of(mirror_, probed);
    }
    for (size_t place = 0; place < listed_.size(); ++place)
      if (const Probed& probed = memo.listed(entry_, place); found(listed_[place], probed))
        return place_of(listed_[place], probed);
    return std::nullopt;
  }

 private:
  const std::string& mirror_;
  const uint32_t entry_;
  const std::span<const std::string> listed_;
};

Classified readable_copy(const Copies& copies, const std::optional<analysis::FileKey>& own, uint64_t size,
                         HashMemo& memo, const FileProbe& probe) {
  std::optional<std::string> copy = copies.first(
      memo, [&](const std::string& copy, const Probed& probed) { return stands_for(copy, probed, own, probe); });
  if (copy) return {Verdict::kDamagedCovered, size, std::move(*copy)};
  return {Verdict::kLost, 0};
}

// One slot per listed candidate, the entries' slots in entry order.
std::vector<size_t> first_slots(const CandidateMap& candidates) {
  std::vector<size_t> first;
  first.reserve(candidates.size() + 1);
  size_t slots = 0;
  for (const CandidateMap::Entry& entry : candidates) {
    first.push_back(slots);
    slots += entry.second.size();
  }
  first.push_back(slots);
  return first;
}

}  // namespace

HashMemo::HashMemo(const FileProbe& probe, const std::atomic<bool>& cancel, const CandidateMap& candidates)
    : probe_(probe), cancel_(cancel), candidates_(candidates), first_slot_(first_slots(candidates)),
      slots_(first_slot_.back()) {}

HashMemo::~HashMemo() {
  for (const std::atomic<const Probed*>& slot : slots_) delete slot.load(std::memory_order_relaxed);
}

Probed HashMemo::probe(const std::string& path, ReadOf what) const {
  if (cancel_.load()) return Probed{{false, analysis::kCancelledMessage}, std::nullopt};
  return probe_.read(path, what, cancel_);
}

Probed HashMemo::read(const std::string& path) const { return probe(path, ReadOf::kAudited); }

const Probed& HashMemo::listed(uint32_t entry, size_t place) {
  std::atomic<const Probed*>& slot = slots_[first_slot_[entry] + place];
  if (const Probed* held = slot.load(std::memory_order_acquire)) return *held;
  auto probed = std::make_unique<const Probed>(probe(candidates_.list(entry)[place], ReadOf::kCopy));
  const Probed* first = nullptr;
  if (slot.compare_exchange_strong(first, probed.get(), std::memory_order_acq_rel)) return *probed.release();
  return *first;
}

const Probed& HashMemo::get(const std::string& path) {
  Shard& shard = shards_[std::hash<std::string>{}(path) % kShards];
  {
    const std::lock_guard lock(shard.mutex);
    if (const auto found = shard.memo.find(path); found != shard.memo.end()) return found->second;
  }
  Probed probed = probe(path, ReadOf::kCopy);
  const std::lock_guard lock(shard.mutex);
  return shard.memo.try_emplace(path, std::move(probed)).first->second;
}

Classified classify(const Item& item, HashMemo& memo, const FileProbe& probe) {
  uint64_t size = item.size;
  if (size == 0) {
    const std::optional<uint64_t> now = probe.disk_size(item.path);
    if (!now) return {Verdict::kLost, 0};
    if (*now == 0) return {Verdict::kCovered, 0};
    size = *now;
  }
  const Copies copies(item, size, memo.candidates());
  if (probe.online_only(item.path)) return readable_copy(copies, probe.identity(item.path).file, size, memo, probe);
  if (copies.empty()) return {Verdict::kUnique, 0};

  const Probed own = memo.read(item.path);
  if (!own.hash.ok) return {Verdict::kLost, 0};
  std::optional<std::string> copy = copies.first(memo, [&](const std::string& copy, const Probed& probed) {
    if (same_link(copy, probed, own, probe)) return true;
    return stands_for(copy, probed, own.identity, probe) && probed.hash.text == own.hash.text;
  });
  if (copy) return {Verdict::kCovered, size, std::move(*copy)};
  return {Verdict::kMismatched, 0};
}

}  // namespace audit

#include "features/analysis/audit/collect.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <unordered_map>

#include "base/path/path_rules.h"
#include "core/mft/path_lookup.h"
#include "core/mft/u64_map.h"
#include "core/util/parallel_for.h"

namespace audit {

namespace {

// Flat sets of u64 (frns, sizes): no node per member to make or free under the lock.
class U64Set {
 public:
  explicit U64Set(size_t expected = 0) { members_.reserve(expected); }
  bool contains(uint64_t key) const { return members_.contains(key); }
  bool insert(uint64_t key) {
    bool inserted = false;
    members_.get_or_insert(key, &inserted);
    return inserted;
  }
  bool empty() const { return members_.empty(); }

 private:
  mft::U64Map<uint8_t> members_;
};

using FrnSet = U64Set;

constexpr unsigned kMaxCollectThreads = 8;

// "/" and a relative path name no folder to audit.
bool is_folder_to_audit(std::string_view path) { return path.starts_with('/') && path != "/"; }

struct Walked {
  FrnSet subtree;
  std::vector<uint32_t> files;  // rows, in the order found
  std::vector<uint32_t> dotfiles;
};

Walked walk(const mft::VolumeIndex& index, uint64_t folder, bool ignore_dotfiles) {
  Walked out;
  out.subtree.insert(folder);
  FrnSet frontier;
  frontier.insert(folder);
  while (!frontier.empty()) {
    FrnSet next;
    for (uint32_t row = 0; row < index.rows.size(); ++row) {
      const mft::Entry& e = index.rows[row];
      if (e.deleted || !frontier.contains(e.parent) || !out.subtree.insert(e.frn)) continue;
      if (e.is_dir) next.insert(e.frn);
      else if (ignore_dotfiles && is_dotfile(index.name(e))) out.dotfiles.push_back(row);
      else out.files.push_back(row);
    }
    frontier = std::move(next);
  }
  return out;
}

// One stretch of rows of one index.
struct Stretch {
  const mft::VolumeIndex* index;
  uint32_t begin, end;
};

std::vector<Stretch> stretches_of(const mft::VolumeIndex& index, size_t count, const CollectSplit& split) {
  const size_t rows = std::max<size_t>(split.stretch_rows, 1);
  std::vector<Stretch> out;
  for (size_t begin = 0; begin < count; begin += rows)
    out.push_back({&index, uint32_t(begin), uint32_t(std::min(count, begin + rows))});
  return out;
}

// Everything the collection builds from the walked rows, in one run of tasks on the split's
// threads, so that no thread waits at a barrier between the parts:
//  - the key set and the (still empty) candidate lists of the folder's keys, one task that the
//    candidate stretches wait for (it is the first task claimed, so it always runs);
//  - the items' paths and their hashes, in stretches of the folder's file rows;
//  - the candidate pass, in stretches of every index's rows. A stretch keeps, per key, the first
//    kMaxCandidates rows it accepts, in row order. A row's acceptance depends on that row alone,
//    so appending the stretches in index and row order and stopping at kMaxCandidates per key
//    gives the very lists of one pass from the first row to the last.
class Gathering {
 public:
  Gathering(Collection& out, const mft::VolumeIndex& folder_index, const Walked& walked, const NotACopy& not_copy)
      : out_(out), folder_index_(folder_index), walked_(walked), not_copy_(not_copy) {}

  void run(const state::AppState::IndexMap& indexes, const CollectSplit& split) {
    items_ = stretches_of(folder_index_, walked_.files.size(), split);
    for (const auto& [vol, index] : indexes) {
      std::vector<Stretch> part = stretches_of(index, index.rows.size(), split);
      rows_.insert(rows_.end(), part.begin(), part.end());
    }
    found_.resize(rows_.size());
    out_.items.resize(walked_.files.size());
    out_.path_hashes.resize(walked_.files.size());
    const unsigned threads = split.threads ? split.threads : util::worker_count(kMaxCollectThreads);
    util::parallel_for(1 + items_.size() + rows_.size(), threads, [this](size_t task) { run_task(task); });
    for (size_t part = 0; part < found_.size(); ++part)
      for (Accepted& accepted : found_[part]) {
        if (!accepted.path.empty() && accepted.list->size() < kMaxCandidates)
          accepted.list->push_back(std::move(accepted.path));
        else
          beyond_.push_back({accepted.list, rows_[part].index, accepted.row});
      }
    add_mirrors();
    out_.candidates.drop_empty();
  }

 private:
  // A row of one stretch with the key's list it matched, and its path once taken; a row met
  // after the stretch had taken kMaxCandidates for the list has no path (not looked at yet).
  struct Accepted {
    std::vector<std::string>* list;
    uint32_t row;
    std::string path;
  };
  using Found = std::vector<Accepted>;

  // A row of a key whose list was full when the row came.
  struct Beyond {
    const std::vector<std::string>* list;
    const mft::VolumeIndex* index;
    uint32_t row;
  };

  struct KeysReady {
    std::atomic<bool>& flag;
    ~KeysReady() {
      flag.store(true);
      flag.notify_all();
    }
  };

  void run_task(size_t task) {
    if (task == 0) {
      const KeysReady ready{keys_ready_};  // also when making them fails, so no stretch waits forever
      make_keys();
    } else if (task <= items_.size()) {
      add_items(items_[task - 1]);
    } else {
      keys_ready_.wait(false);
      found_[task - 1 - items_.size()] = candidates_in(rows_[task - 1 - items_.size()]);
    }
  }

  void make_keys() {
    const mft::VolumeIndex& index = folder_index_;
    sizes_ = U64Set(walked_.files.size());
    out_.candidates.reserve(walked_.files.size());
    for (uint32_t row : walked_.files) {
      const uint64_t size = index.rows[row].size;
      if (size == 0) continue;
      sizes_.insert(size);
      out_.candidates.list_of(index.lower_name(row), size);
    }
    for (uint32_t row : walked_.dotfiles) out_.dotfiles.insert(index.path_of_frn(index.rows[row].frn));
  }

  // The items of the folder's file rows of one stretch (positions in walked.files), and the
  // hashes of their paths.
  void add_items(const Stretch& stretch) {
    const mft::VolumeIndex& index = folder_index_;
    for (size_t at = stretch.begin; at < stretch.end; ++at) {
      const uint32_t row = walked_.files[at];
      Item& item = out_.items[at];
      item = {index.path_of_frn(index.rows[row].frn), std::string(index.lower_name(row)), index.rows[row].size};
      out_.path_hashes[at] = path_hash(item.path);
    }
  }

  // Reads the shared map only: the lists are filled once every stretch is done.
  Found candidates_in(const Stretch& stretch) const {
    const mft::VolumeIndex& index = *stretch.index;
    const FrnSet* skip = &index == &folder_index_ ? &walked_.subtree : nullptr;
    Found found;
    mft::U64Map<uint8_t> taken;  // accepted rows per list, by the list's address
    for (uint32_t row = stretch.begin; row < stretch.end; ++row) {
      const mft::Entry& e = index.rows[row];
      if (e.deleted || e.is_dir || e.size == 0 || !sizes_.contains(e.size)) continue;
      if (skip && skip->contains(e.frn)) continue;
      std::vector<std::string>* list = out_.candidates.find(index.lower_name(row), e.size);
      if (!list) continue;
      uint8_t& count = taken[reinterpret_cast<uintptr_t>(list)];
      if (count >= kMaxCandidates) {
        found.push_back({list, row, {}});
        continue;
      }
      std::string path = index.path_of_frn(e.frn);
      if (!may_be_copy(path)) continue;
      ++count;
      found.push_back({list, row, std::move(path)});
    }
    return found;
  }

  bool may_be_copy(const std::string& path) const {
    return !paths::is_inside_or_equal(path, out_.folder) && !not_copy_.at(path);
  }

  // Where more files share a key than its list takes, a backup's original may be among those
  // left out, and the list would then hold only other files of that name and size: each item
  // of such a key gets, beside the list, the row left out that lies at its own place below
  // another folder - the most folders on its way named as the item's own, at least its parent;
  // the first in row order among equals.
  void add_mirrors() {
    if (beyond_.empty()) return;
    std::unordered_map<uint64_t, std::vector<uint32_t>> by_parent;  // (list, parent name) -> rows beyond
    for (uint32_t at = 0; at < beyond_.size(); ++at) {
      const Beyond& b = beyond_[at];
      if (const std::optional<std::string_view> parent = parent_name(*b.index, b.index->rows[b.row].parent))
        by_parent[place_key(b.list, *parent)].push_back(at);
    }
    for (size_t at = 0; at < walked_.files.size(); ++at) {
      Item& item = out_.items[at];
      const std::vector<std::string>* list = out_.candidates.find(item.lower_name, item.size);
      const mft::Entry& own = folder_index_.rows[walked_.files[at]];
      const std::optional<std::string_view> parent = parent_name(folder_index_, own.parent);
      if (!list || !parent) continue;
      const auto same_parent = by_parent.find(place_key(list, *parent));
      if (same_parent != by_parent.end()) item.mirror = mirror_of(own, same_parent->second);
    }
  }

  // The path of the row among `rows` (places in beyond_) that shares the most folders with
  // `own`, of those that may be copies; empty when none.
  std::string mirror_of(const mft::Entry& own, const std::vector<uint32_t>& rows) const {
    std::vector<std::pair<unsigned, uint32_t>> ranked;  // (folders shared, place in beyond_)
    for (const uint32_t at : rows) {
      const Beyond& b = beyond_[at];
      ranked.emplace_back(shared_folders(folder_index_, own.parent, *b.index, b.index->rows[b.row].parent), at);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    for (const auto& [shared, at] : ranked) {
      const Beyond& b = beyond_[at];
      std::string path = b.index->path_of_frn(b.index->rows[b.row].frn);
      if (shared > 0 && may_be_copy(path)) return path;
    }
    return {};
  }

  static std::optional<std::string_view> parent_name(const mft::VolumeIndex& index, uint64_t parent) {
    const mft::Entry* folder = index.find(parent);
    if (!folder) return std::nullopt;
    return index.name(*folder);
  }

  static uint64_t place_key(const std::vector<std::string>* list, std::string_view parent) {
    return std::hash<std::string_view>{}(parent) ^ (uint64_t(reinterpret_cast<uintptr_t>(list)) * 0x9E3779B97F4A7C15ull);
  }

  // How many folders up from `a` and `b` have the same names, level by level.
  static unsigned shared_folders(const mft::VolumeIndex& ia, uint64_t a, const mft::VolumeIndex& ib, uint64_t b) {
    unsigned shared = 0;
    while (shared < mft::kMaxClimb) {
      const mft::Entry* fa = ia.find(a);
      const mft::Entry* fb = ib.find(b);
      if (!fa || !fb || ia.name(*fa) != ib.name(*fb)) break;
      ++shared;
      a = fa->parent;
      b = fb->parent;
    }
    return shared;
  }

  Collection& out_;
  const mft::VolumeIndex& folder_index_;
  const Walked& walked_;
  const NotACopy& not_copy_;
  std::vector<Stretch> items_, rows_;
  std::vector<Found> found_;
  std::vector<Beyond> beyond_;
  U64Set sizes_;  // quick test before a name is looked at
  std::atomic<bool> keys_ready_{false};
};

}  // namespace

std::string too_many_message(uint64_t files) {
  return std::to_string(files) + " files is too many for one audit — audit subfolders instead";
}

bool in_scanned_location(const state::AppState::IndexMap& indexes, std::string_view path) {
  return is_folder_to_audit(path) && mft::holding_index(indexes, path) != indexes.end();
}

std::variant<Collection, std::string> collect(const state::AppState::IndexMap& indexes, std::string_view path,
                                              bool ignore_dotfiles, const NotACopy& not_copy,
                                              const CollectSplit& split, uint64_t max_files) {
  const std::string asked = paths::normal(path);
  if (!is_folder_to_audit(asked)) return std::string(kNotScannedMessage);
  const auto place = mft::place_of_path(indexes, asked, /*dirs_only=*/true);
  if (place.holder == indexes.end()) return std::string(kNotScannedMessage);
  if (!place.row) return std::string(kNotFoundMessage);
  const mft::VolumeIndex& index = place.holder->second;
  const uint64_t folder = place.row->frn;

  const Walked walked = walk(index, folder, ignore_dotfiles);
  if (walked.files.size() > max_files) return too_many_message(walked.files.size());

  Collection collection;
  collection.folder = index.path_of_frn(folder);
  Gathering(collection, index, walked, not_copy).run(indexes, split);
  return collection;
}

}  // namespace audit

#include "analysis/audit/collect.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "core/text/ascii.h"
#include "core/text/lower.h"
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

bool root_covers(std::string_view root, std::string_view path) {
  if (!text::ascii_istarts_with(path, root)) return false;
  return path.size() == root.size() || root.ends_with('/') || path[root.size()] == '/';
}

std::optional<uint64_t> resolve_folder(const mft::VolumeIndex& index, std::string_view path) {
  const std::string_view rest = path.substr(std::min(index.root.size(), path.size()));
  size_t first = rest.find_first_not_of('/');
  if (first == std::string_view::npos) return mft::kRootFrn;
  const std::optional<uint64_t> frn = index.resolve_components(mft::kRootFrn, rest.substr(first), /*dirs_only=*/false);
  if (frn && *frn != mft::kRootFrn) {
    const mft::Entry* entry = index.find(*frn);
    if (!entry || !entry->is_dir) return std::nullopt;
  }
  return frn;
}

bool is_dotfile(std::string_view name) { return !name.empty() && name.front() == '.'; }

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

bool inside_folder(std::string_view path, std::string_view folder) {
  if (!path.starts_with(folder)) return false;
  return path.size() == folder.size() || folder.ends_with('/') || path[folder.size()] == '/';
}

size_t stretch_rows_of(const CollectSplit& split) { return std::max<size_t>(split.stretch_rows, 1); }

size_t stretch_count(size_t count, const CollectSplit& split) {
  return (count + stretch_rows_of(split) - 1) / stretch_rows_of(split);
}

// Runs part(i, begin, end) for every stretch i of [0, count) on the split's threads.
template <typename Part>
void in_stretches(size_t count, const CollectSplit& split, Part&& part) {
  const size_t stretch = stretch_rows_of(split);
  const unsigned threads = split.threads ? split.threads : util::worker_count(kMaxCollectThreads);
  util::parallel_for(stretch_count(count, split), threads,
                     [&](size_t i) { part(i, i * stretch, std::min(count, (i + 1) * stretch)); });
}

// The items of the folder's file rows, in the rows' order, and the hashes of their paths; the
// paths are built in stretches on the split's threads.
void add_items(Collection& out, const mft::VolumeIndex& index, const std::vector<uint32_t>& files,
               const CollectSplit& split) {
  out.items.resize(files.size());
  out.path_hashes.resize(files.size());
  in_stretches(files.size(), split, [&](size_t, size_t begin, size_t end) {
    for (size_t at = begin; at < end; ++at) {
      const uint32_t row = files[at];
      Item& item = out.items[at];
      item = {index.path_of_frn(index.rows[row].frn), std::string(index.lower_name(row)), index.rows[row].size};
      out.path_hashes[at] = path_hash(item.path);
    }
  });
}

// The candidate pass over one index. The rows are cut into stretches that the threads take in
// turn; a stretch keeps, per key, the first kMaxCandidates rows it accepts, in row order. A row's
// acceptance depends on that row alone, so appending the stretches in row order and stopping at
// kMaxCandidates per key gives the very lists of one pass from the first row to the last.
class CandidatePass {
 public:
  CandidatePass(const Collection& collection, const U64Set& sizes, const TrashFolders& trash,
                CandidateMap& out, const CollectSplit& split)
      : collection_(collection), sizes_(sizes), trash_(trash), out_(out), split_(split) {}

  void over(const mft::VolumeIndex& index, const FrnSet* skip) {
    std::vector<Found> found(stretch_count(index.rows.size(), split_));
    in_stretches(index.rows.size(), split_, [&](size_t i, size_t begin, size_t end) {
      found[i] = stretch_of(index, skip, uint32_t(begin), uint32_t(end));
    });
    for (Found& part : found)
      for (auto& [list, path] : part)
        if (list->size() < kMaxCandidates) list->push_back(std::move(path));
  }

 private:
  // The accepted rows of one stretch: the key's list and the candidate's path.
  using Found = std::vector<std::pair<std::vector<std::string>*, std::string>>;

  // Reads the shared map only: the lists are filled once every stretch is done.
  Found stretch_of(const mft::VolumeIndex& index, const FrnSet* skip, uint32_t begin, uint32_t end) const {
    Found found;
    std::unordered_map<const std::vector<std::string>*, size_t> taken;
    Key key;
    for (uint32_t row = begin; row < end; ++row) {
      const mft::Entry& e = index.rows[row];
      if (e.deleted || e.is_dir || e.size == 0 || !sizes_.contains(e.size)) continue;
      if (skip && skip->contains(e.frn)) continue;
      key.first.assign(index.lower_name(row));
      key.second = e.size;
      const auto match = out_.find(key);
      if (match == out_.end()) continue;
      std::vector<std::string>* list = &match->second;
      size_t& count = taken[list];
      if (count >= kMaxCandidates) continue;
      std::string path = index.path_of_frn(e.frn);
      if (inside_folder(path, collection_.folder) || trash_.contains(path)) continue;
      ++count;
      found.emplace_back(list, std::move(path));
    }
    return found;
  }

  const Collection& collection_;
  const U64Set& sizes_;  // quick test before a name is looked at
  const TrashFolders& trash_;
  CandidateMap& out_;
  const CollectSplit& split_;
};

}  // namespace

std::string too_many_message(uint64_t files) {
  return std::to_string(files) + " files is too many for one audit — audit subfolders instead";
}

std::string_view trim_trailing_separators(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

const mft::VolumeIndex* covering_index(const state::AppState::IndexMap& indexes, std::string_view trimmed) {
  for (const auto& [vol, index] : indexes)
    if (root_covers(index.root, trimmed)) return &index;
  return nullptr;
}

std::variant<Collection, std::string> collect(const state::AppState::IndexMap& indexes, std::string_view path,
                                              bool ignore_dotfiles, const TrashFolders& trash,
                                              const CollectSplit& split) {
  const std::string_view trimmed = trim_trailing_separators(path);
  const mft::VolumeIndex* index = trimmed.empty() ? nullptr : covering_index(indexes, trimmed);
  if (!index) return std::string(kNotScannedMessage);
  const std::optional<uint64_t> folder = resolve_folder(*index, trimmed);
  if (!folder) return std::string(kNotFoundMessage);

  const Walked walked = walk(*index, *folder, ignore_dotfiles);
  if (walked.files.size() > kMaxFiles) return too_many_message(walked.files.size());

  Collection collection;
  collection.folder = index->path_of_frn(*folder);
  add_items(collection, *index, walked.files, split);
  U64Set sizes(collection.items.size());
  collection.candidates.reserve(collection.items.size());
  for (const Item& item : collection.items) {
    if (item.size == 0) continue;
    sizes.insert(item.size);
    collection.candidates.try_emplace(Key{item.lower_name, item.size});
  }
  for (uint32_t row : walked.dotfiles) collection.dotfiles.insert(index->path_of_frn(index->rows[row].frn));

  CandidatePass pass(collection, sizes, trash, collection.candidates, split);
  for (const auto& [vol, other] : indexes) pass.over(other, &other == index ? &walked.subtree : nullptr);
  std::erase_if(collection.candidates, [](const auto& entry) { return entry.second.empty(); });
  return collection;
}

}  // namespace audit

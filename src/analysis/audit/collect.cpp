#include "analysis/audit/collect.h"

#include <optional>

#include "core/text/ascii.h"
#include "core/text/lower.h"

namespace audit {

namespace {

using FrnSet = std::unordered_set<uint64_t>;

bool root_covers(std::string_view root, std::string_view path) {
  if (!text::ascii_istarts_with(path, root)) return false;
  return path.size() == root.size() || root.ends_with('/') || path[root.size()] == '/';
}

std::optional<uint64_t> resolve_folder(const mft::VolumeIndex& index, std::string_view path) {
  const std::string_view rest = path.substr(std::min(index.root.size(), path.size()));
  size_t first = rest.find_first_not_of('/');
  if (first == std::string_view::npos) return mft::kRootFrn;
  const std::optional<uint64_t> frn = index.resolve_components(mft::kRootFrn, rest.substr(first), false);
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
  FrnSet frontier{folder};
  while (!frontier.empty()) {
    FrnSet next;
    for (uint32_t row = 0; row < index.rows.size(); ++row) {
      const mft::Entry& e = index.rows[row];
      if (e.deleted || !frontier.contains(e.parent) || !out.subtree.insert(e.frn).second) continue;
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

struct CandidatePass {
  const Collection& collection;
  const std::unordered_set<uint64_t>& sizes;  // quick test before a name is looked at
  const TrashFolders& trash;
  CandidateMap& out;

  void over(const mft::VolumeIndex& index, const FrnSet* skip) {
    Key key;
    for (uint32_t row = 0; row < index.rows.size(); ++row) {
      const mft::Entry& e = index.rows[row];
      if (e.deleted || e.is_dir || e.size == 0 || !sizes.contains(e.size)) continue;
      if (skip && skip->contains(e.frn)) continue;
      key.first.assign(index.lower_name(row));
      key.second = e.size;
      const auto found = out.find(key);
      if (found == out.end() || found->second.size() >= kMaxCandidates) continue;
      std::string path = index.path_of_frn(e.frn);
      if (inside_folder(path, collection.folder) || trash.contains(path)) continue;
      found->second.push_back(std::move(path));
    }
  }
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
                                              bool ignore_dotfiles, const TrashFolders& trash) {
  const std::string_view trimmed = trim_trailing_separators(path);
  const mft::VolumeIndex* index = trimmed.empty() ? nullptr : covering_index(indexes, trimmed);
  if (!index) return std::string(kNotScannedMessage);
  const std::optional<uint64_t> folder = resolve_folder(*index, trimmed);
  if (!folder) return std::string(kNotFoundMessage);

  const Walked walked = walk(*index, *folder, ignore_dotfiles);
  if (walked.files.size() > kMaxFiles) return too_many_message(walked.files.size());

  Collection collection;
  collection.folder = index->path_of_frn(*folder);
  collection.items.reserve(walked.files.size());
  std::unordered_set<uint64_t> sizes;
  for (uint32_t row : walked.files) {
    const mft::Entry& e = index->rows[row];
    collection.items.push_back({index->path_of_frn(e.frn), std::string(index->lower_name(row)), e.size});
    if (e.size > 0) {
      sizes.insert(e.size);
      collection.candidates.try_emplace(Key{collection.items.back().lower_name, e.size});
    }
  }
  for (uint32_t row : walked.dotfiles) collection.dotfiles.insert(index->path_of_frn(index->rows[row].frn));

  CandidatePass pass{collection, sizes, trash, collection.candidates};
  for (const auto& [vol, other] : indexes) pass.over(other, &other == index ? &walked.subtree : nullptr);
  std::erase_if(collection.candidates, [](const auto& entry) { return entry.second.empty(); });
  return collection;
}

}  // namespace audit

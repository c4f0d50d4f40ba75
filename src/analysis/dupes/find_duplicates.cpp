#include "analysis/dupes/find_duplicates.h"

#include <algorithm>
#include <memory>
#include <set>

#include "analysis/dupes/name_groups.h"
#include "analysis/dupes/store_label.h"
#include "app/search/stopwatch.h"
#include "core/util/parallel_for.h"

namespace dupes {

namespace {

constexpr unsigned kMaxIdentityThreads = 8;

// A group as found, with its copies counted by kind so that reclaimable bytes can be worked out
// again when copies turn out to be one file.
struct Found {
  DupGroup group;
  uint64_t free_copies = 0;
  uint64_t managed_copies = 0;
};

struct Scope {
  std::vector<uint32_t> vols;
  std::vector<const mft::VolumeIndex*> indexes;
};

Scope scope_of(const state::AppState::IndexMap& installed, const std::optional<std::vector<uint32_t>>& scope) {
  std::set<uint32_t> wanted;
  if (scope) wanted.insert(scope->begin(), scope->end());
  Scope out;
  for (const auto& [vol, index] : installed) {
    if (!wanted.empty() && !wanted.contains(vol)) continue;
    out.vols.push_back(vol);
    out.indexes.push_back(&index);
  }
  return out;
}

// Every group with its copies counted by kind, in the order the grouping produced them.
std::vector<Found> count_copies(const Scope& scope, const NameGroups& grouped) {
  std::vector<std::unique_ptr<RowLabels>> labels(scope.indexes.size());
  std::vector<Found> found;
  found.reserve(grouped.groups.size());
  for (const NameGroup& group : grouped.groups) {
    Found f;
    f.group.size = group.size;
    f.group.count = group.count;
    for (const Candidate& c : grouped.members_of(group)) {
      std::unique_ptr<RowLabels>& of_index = labels[c.member.index];
      if (!of_index) of_index = std::make_unique<RowLabels>(*scope.indexes[c.member.index]);
      if (of_index->of_row(c.member.row)) ++f.managed_copies;
      else ++f.free_copies;
    }
    f.group.reclaimable = reclaimable_bytes(group.size, f.free_copies, f.managed_copies);
    found.push_back(std::move(f));
  }
  return found;
}

void sort_by_reclaimable(std::vector<Found>& found) {
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.group.reclaimable > b.group.reclaimable; });
}

// Names, paths, times and labels of the listed members of one group.
void list_members(const Scope& scope, const NameGroups& grouped, const NameGroup& group, Found& f) {
  const std::span<const Candidate> members = grouped.members_of(group);
  const Candidate& first = members.front();
  f.group.name = std::string(scope.indexes[first.member.index]->name(first.member.row));
  const size_t listed = std::min(members.size(), kMaxListedFiles);
  f.group.files.reserve(listed);
  for (const Candidate& c : members.first(listed)) {
    const mft::VolumeIndex& index = *scope.indexes[c.member.index];
    const mft::Entry& row = index.rows[c.member.row];
    std::string path = index.path_of_frn(row.frn);
    StoreLabel label = store_label(path);
    f.group.files.push_back({scope.vols[c.member.index], row.frn, std::move(path), row.mtime, std::move(label)});
  }
}

// Drops listed members that are one file with an earlier member of their group; answers the
// reclaimable bytes this takes away.
uint64_t drop_same_files(Found& f, const FileIdentity& identity) {
  std::vector<std::string> paths;
  paths.reserve(f.group.files.size());
  for (const DupFile& file : f.group.files) paths.push_back(file.path);
  const std::vector<bool> repeated = repeated_files(paths, identity);

  std::vector<DupFile> kept;
  kept.reserve(f.group.files.size());
  for (size_t i = 0; i < f.group.files.size(); ++i) {
    if (!repeated[i]) {
      kept.push_back(std::move(f.group.files[i]));
      continue;
    }
    --f.group.count;
    --(f.group.files[i].managed ? f.managed_copies : f.free_copies);
  }
  f.group.files = std::move(kept);
  const uint64_t before = f.group.reclaimable;
  f.group.reclaimable = f.group.count < 2 ? 0 : reclaimable_bytes(f.group.size, f.free_copies, f.managed_copies);
  return before - f.group.reclaimable;
}

}  // namespace

DupResult find_duplicates(state::AppState& state, const DupRequest& request, const FileIdentity& identity) {
  const search::Stopwatch stopwatch;
  const CandidateFilter filter{std::max<uint64_t>(request.min_bytes, 1), request.include_system};

  DupResult result;
  std::vector<Found> listed;
  {
    auto indexes = state.indexes.lock();
    const Scope scope = scope_of(*indexes, request.scope);
    const NameGroups grouped = group_by_name(scope.indexes, filter);
    result.scanned = grouped.scanned;
    result.total_groups = grouped.groups.size();

    std::vector<Found> found = count_copies(scope, grouped);
    for (const Found& f : found) result.total_reclaimable += f.group.reclaimable;
    // Remember where each group came from before the sort moves it.
    std::vector<size_t> order(found.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return found[a].group.reclaimable > found[b].group.reclaimable; });
    order.resize(std::min(order.size(), kMaxGroups));
    listed.reserve(order.size());
    for (size_t i : order) {
      listed.push_back(std::move(found[i]));
      list_members(scope, grouped, grouped.groups[i], listed.back());
    }
  }

  std::vector<uint64_t> lost(listed.size());
  util::parallel_for(listed.size(), util::worker_count(kMaxIdentityThreads),
                     [&](size_t g) { lost[g] = drop_same_files(listed[g], identity); });
  for (size_t g = 0; g < listed.size(); ++g) {
    result.total_reclaimable -= lost[g];
    if (listed[g].group.count < 2) --result.total_groups;
  }
  std::erase_if(listed, [](const Found& f) { return f.group.count < 2; });
  sort_by_reclaimable(listed);

  result.groups.reserve(listed.size());
  for (Found& f : listed) result.groups.push_back(std::move(f.group));
  result.elapsed_ms = stopwatch.elapsed_ms();
  return result;
}

reply::Answer find_duplicates_command(state::AppState& state, const DupRequest& request) {
  return reply::Answer::of(find_duplicates(state, request, system_file_identity));
}

}  // namespace dupes

#include "analysis/dupes/find_duplicates.h"

#include <algorithm>
#include <set>

#include "analysis/dupes/name_groups.h"
#include "analysis/dupes/store_label.h"
#include "app/search/stopwatch.h"
#include "core/util/parallel_for.h"

namespace dupes {

namespace {

constexpr unsigned kMaxThreads = 8;
constexpr size_t kGroupsPerTask = 1024;

// A group as found, with its copies counted by kind so that reclaimable bytes can be worked out
// again when copies turn out to be one file.
struct Found {
  DupGroup group;
  uint64_t free_copies = 0;
  uint64_t managed_copies = 0;
  size_t source = 0;  // the group's place in the grouping's list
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

// One group with its copies counted by kind.
Found count_group(const NameGroups& grouped, size_t source, std::vector<RowLabels>& labels) {
  const NameGroup& group = grouped.groups[source];
  Found f;
  f.source = source;
  f.group.size = group.size;
  f.group.count = group.count;
  for (const Candidate& c : grouped.members_of(group)) {
    if (labels[c.member.index].of_row(c.member.row)) ++f.managed_copies;
    else ++f.free_copies;
  }
  f.group.reclaimable = reclaimable_bytes(group.size, f.free_copies, f.managed_copies);
  return f;
}

// The labellers of the indexes in scope, one per index. The same labeller serves the counting
// of copies by kind and the labels of the listed copies, so a copy dropped as one file with
// another is taken off the count it was counted in.
std::vector<RowLabels> labellers_of(const Scope& scope) {
  std::vector<RowLabels> labels;
  labels.reserve(scope.indexes.size());
  for (const mft::VolumeIndex* index : scope.indexes) labels.emplace_back(*index);
  return labels;
}

// Every group with its copies counted by kind, in the order the grouping produced them. Labels
// that only read (the usual case: no store folder in scope) are shared by threads over chunks of
// groups; otherwise their memo is filled on this thread.
std::vector<Found> count_copies(const NameGroups& grouped, std::vector<RowLabels>& labels) {
  const bool shared = std::all_of(labels.begin(), labels.end(), [](const RowLabels& l) { return l.reads_only(); });
  std::vector<Found> found(grouped.groups.size());
  const size_t chunks = (found.size() + kGroupsPerTask - 1) / kGroupsPerTask;
  util::parallel_for(chunks, shared ? util::worker_count(kMaxThreads) : 1, [&](size_t chunk) {
    const size_t end = std::min(found.size(), (chunk + 1) * kGroupsPerTask);
    for (size_t g = chunk * kGroupsPerTask; g < end; ++g) found[g] = count_group(grouped, g, labels);
  });
  return found;
}

// Largest reclaimable first; ties keep their order.
void sort_by_reclaimable(std::vector<Found>& found) {
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.group.reclaimable > b.group.reclaimable; });
}

// Names, paths, times and labels of the listed members of one group.
void list_members(const Scope& scope, const NameGroups& grouped, std::vector<RowLabels>& labels, Found& f) {
  const std::span<const Candidate> members = grouped.members_of(grouped.groups[f.source]);
  const Candidate& first = members.front();
  f.group.name = std::string(scope.indexes[first.member.index]->name(first.member.row));
  const size_t listed = std::min(members.size(), kMaxListedFiles);
  f.group.files.reserve(listed);
  for (const Candidate& c : members.first(listed)) {
    const mft::VolumeIndex& index = *scope.indexes[c.member.index];
    const mft::Entry& row = index.rows[c.member.row];
    f.group.files.push_back({scope.vols[c.member.index], row.frn, index.path_of_frn(row.frn), row.mtime,
                             labels[c.member.index].of_row(c.member.row)});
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

    std::vector<RowLabels> labels = labellers_of(scope);
    listed = count_copies(grouped, labels);
    for (const Found& f : listed) result.total_reclaimable += f.group.reclaimable;
    sort_by_reclaimable(listed);
    if (listed.size() > kMaxGroups) listed.erase(listed.begin() + kMaxGroups, listed.end());
    for (Found& f : listed) list_members(scope, grouped, labels, f);
  }

  std::vector<uint64_t> lost(listed.size());
  util::parallel_for(listed.size(), util::worker_count(kMaxThreads),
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

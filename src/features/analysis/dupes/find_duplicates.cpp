#include "features/analysis/dupes/find_duplicates.h"

#include <algorithm>
#include <set>

#include "features/analysis/dupes/name_groups.h"
#include "features/analysis/dupes/store_label.h"
#include "features/search/stopwatch.h"
#include "core/util/parallel_for.h"

namespace dupes {

namespace {

constexpr unsigned kMaxThreads = 8;
constexpr size_t kGroupsPerTask = 1024;
constexpr size_t kMinTopUp = 64;  // fewest groups listed in a round after the first
constexpr size_t kMaxRound = 16384;  // most groups listed in one round
constexpr size_t kMembersPerTask = 256;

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

// Threads for work that labels rows: labels that only read (the usual case: no store folder in
// scope) are shared by threads; otherwise their memo is filled on the calling thread.
unsigned labelling_threads(const std::vector<RowLabels>& labels) {
  const bool shared = std::all_of(labels.begin(), labels.end(), [](const RowLabels& l) { return l.reads_only(); });
  return shared ? util::worker_count(kMaxThreads) : 1;
}

// Every group with its copies counted by kind, in the order the grouping produced them, over
// chunks of groups.
std::vector<Found> count_copies(const NameGroups& grouped, std::vector<RowLabels>& labels) {
  std::vector<Found> found(grouped.groups.size());
  const size_t chunks = (found.size() + kGroupsPerTask - 1) / kGroupsPerTask;
  util::parallel_for(chunks, labelling_threads(labels), [&](size_t chunk) {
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

// Names, paths, times and labels of every member of one group: the same-file check looks at
// them all, and the reply keeps the first kMaxListedFiles of those it leaves.
void list_members(const Scope& scope, const NameGroups& grouped, std::vector<RowLabels>& labels, Found& f) {
  const std::span<const Candidate> members = grouped.members_of(grouped.groups[f.source]);
  const Candidate& first = members.front();
  f.group.name = std::string(scope.indexes[first.member.index]->name(first.member.row));
  f.group.files.reserve(members.size());
  for (const Candidate& c : members) {
    const mft::VolumeIndex& index = *scope.indexes[c.member.index];
    const mft::Entry& row = index.rows[c.member.row];
    f.group.files.push_back({scope.vols[c.member.index], row.frn, index.path_of_frn(row.frn), row.mtime,
                             labels[c.member.index].of_row(c.member.row)});
  }
}

// The identity of every member of the groups, group by group, looked up on the threads in
// stretches of members, so that one large group is shared out too.
std::vector<std::vector<analysis::PathIdentity>> identities_of(std::span<const Found> groups,
                                                               const analysis::FileIdentity& identity) {
  std::vector<std::vector<analysis::PathIdentity>> out(groups.size());
  std::vector<std::pair<size_t, size_t>> stretches;  // (group, first member)
  for (size_t g = 0; g < groups.size(); ++g) {
    out[g].resize(groups[g].group.files.size());
    for (size_t m = 0; m < out[g].size(); m += kMembersPerTask) stretches.emplace_back(g, m);
  }
  util::parallel_for(stretches.size(), util::worker_count(kMaxThreads), [&](size_t t) {
    const auto [g, first] = stretches[t];
    const size_t end = std::min(out[g].size(), first + kMembersPerTask);
    for (size_t m = first; m < end; ++m) out[g][m] = identity(groups[g].group.files[m].path);
  });
  return out;
}

// Drops the members that are no copies of their own (links, and paths of one file after its
// first), lists the first kMaxListedFiles of the others, and answers the reclaimable bytes this
// takes away.
uint64_t drop_same_files(Found& f, std::span<const analysis::PathIdentity> identities) {
  const std::vector<bool> dropped = analysis::not_copies(identities);
  std::vector<DupFile> kept;
  kept.reserve(std::min(f.group.files.size(), kMaxListedFiles));
  for (size_t i = 0; i < f.group.files.size(); ++i) {
    if (dropped[i]) {
      --f.group.count;
      --(f.group.files[i].managed ? f.managed_copies : f.free_copies);
    } else if (kept.size() < kMaxListedFiles) {
      kept.push_back(std::move(f.group.files[i]));
    }
  }
  f.group.files = std::move(kept);
  const uint64_t before = f.group.reclaimable;
  f.group.reclaimable = f.group.count < 2 ? 0 : reclaimable_bytes(f.group.size, f.free_copies, f.managed_copies);
  return before - f.group.reclaimable;
}

// What one call found under the lock, kept for listing further groups when the same-file check
// leaves fewer than kMaxGroups: valid while every index in scope is the same object with the
// same change stamp.
struct Listing {
  Scope scope;
  std::vector<uint64_t> stamps;
  NameGroups grouped;
  std::vector<RowLabels> labels;
  std::vector<Found> sorted;  // every group, most reclaimable first
  size_t listed = 0;          // groups of `sorted` whose members are listed

  bool still_valid(const state::AppState::IndexMap& installed) const {
    for (size_t i = 0; i < scope.vols.size(); ++i) {
      const auto it = installed.find(scope.vols[i]);
      if (it == installed.end() || &it->second != scope.indexes[i] || it->second.change_stamp != stamps[i])
        return false;
    }
    return true;
  }

  // Lists the next `count` groups (fewer at the end); answers where they start.
  size_t list_next(size_t count) {
    const size_t first = listed;
    listed = std::min(sorted.size(), listed + count);
    util::parallel_for(listed - first, labelling_threads(labels),
                       [&](size_t g) { list_members(scope, grouped, labels, sorted[first + g]); });
    return first;
  }
};

// Keeps the kMaxGroups most reclaimable survivors once there are twice as many, so that checking
// every group holds no more than a round's worth besides. Ties keep the order they were checked
// in, as one stable sort of every survivor at the end would.
void keep_most_reclaimable(std::vector<Found>& survivors) {
  if (survivors.size() <= 2 * kMaxGroups) return;
  sort_by_reclaimable(survivors);
  survivors.erase(survivors.begin() + kMaxGroups, survivors.end());
}

// How many more groups to list: what is missing, twice over, and never fewer than the last
// round's doubled, so that many groups cost few rounds; at most kMaxRound, whose paths are all
// that a round holds.
size_t next_round(size_t missing, size_t round) {
  return std::min(kMaxRound, std::max({2 * missing, kMinTopUp << std::min<size_t>(round, 20)}));
}

}  // namespace

// The same-file check (lstat of every member of each listed group) runs without the lock, on
// the groups within the cut first and then on the rest, listed in rounds under the lock again
// for as long as the indexes are unchanged, until every group is checked: the totals count only
// what deleting would free, and the groups it removes or shrinks give their places to others.
DupResult find_duplicates(state::AppState& state, const DupRequest& request, const analysis::FileIdentity& identity) {
  const search::Stopwatch stopwatch;
  const CandidateFilter filter{std::max<uint64_t>(request.min_bytes, 1), request.include_system};

  DupResult result;
  Listing listing;
  {
    auto indexes = state.indexes.lock();
    listing.scope = scope_of(*indexes, request.scope);
    for (const mft::VolumeIndex* index : listing.scope.indexes) listing.stamps.push_back(index->change_stamp);
    listing.grouped = group_by_name(listing.scope.indexes, filter);
    result.scanned = listing.grouped.scanned;
    result.total_groups = listing.grouped.groups.size();

    listing.labels = labellers_of(listing.scope);
    listing.sorted = count_copies(listing.grouped, listing.labels);
    for (const Found& f : listing.sorted) result.total_reclaimable += f.group.reclaimable;
    sort_by_reclaimable(listing.sorted);
    listing.list_next(kMaxGroups);
  }

  std::vector<Found> survivors;
  for (size_t first = 0, round = 0;; ++round) {
    const std::span<Found> checked = std::span(listing.sorted).subspan(first, listing.listed - first);
    const std::vector<std::vector<analysis::PathIdentity>> identities = identities_of(checked, identity);
    std::vector<uint64_t> lost(checked.size());
    util::parallel_for(checked.size(), util::worker_count(kMaxThreads),
                       [&](size_t g) { lost[g] = drop_same_files(checked[g], identities[g]); });
    for (size_t g = 0; g < checked.size(); ++g) {
      result.total_reclaimable -= lost[g];
      if (checked[g].group.count < 2) --result.total_groups;
      else survivors.push_back(std::move(checked[g]));
    }
    keep_most_reclaimable(survivors);
    if (listing.listed == listing.sorted.size()) break;
    const auto indexes = state.indexes.lock();
    if (!listing.still_valid(*indexes)) break;
    first = listing.list_next(next_round(kMaxGroups - std::min(kMaxGroups, survivors.size()), round));
  }
  sort_by_reclaimable(survivors);
  if (survivors.size() > kMaxGroups) survivors.erase(survivors.begin() + kMaxGroups, survivors.end());

  result.groups.reserve(survivors.size());
  for (Found& f : survivors) result.groups.push_back(std::move(f.group));
  result.elapsed_ms = stopwatch.elapsed_ms();
  return result;
}

reply::Answer find_duplicates_command(state::AppState& state, const DupRequest& request) {
  return reply::Answer::of(find_duplicates(state, request, analysis::system_file_identity()));
}

}  // namespace dupes

#include "features/analysis/dupes/name_groups.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "core/text/siphash.h"
#include "core/util/parallel_for.h"

namespace dupes {

namespace {

constexpr size_t kChunkRows = size_t(1) << 16;
constexpr unsigned kPartitionBits = 8;
constexpr size_t kPartitions = size_t(1) << kPartitionBits;
constexpr unsigned kMaxThreads = 8;

// Rows [begin, end) of one index.
struct Chunk {
  uint32_t index;
  uint32_t begin;
  uint32_t end;
};

using PartitionCounts = std::array<size_t, kPartitions>;

size_t partition_of(const Candidate& c) {
  const uint64_t mixed = c.name_hash ^ (c.size * 0x9E3779B97F4A7C15ULL);
  return size_t(mixed >> (64 - kPartitionBits));
}

bool is_candidate(const mft::Entry& e, const CandidateFilter& filter) {
  return !e.deleted && !e.is_dir && !e.excluded && e.size >= filter.min_bytes && (filter.include_system || !e.system);
}

std::vector<Chunk> chunks_of(std::span<const mft::VolumeIndex* const> indexes) {
  std::vector<Chunk> chunks;
  for (uint32_t i = 0; i < indexes.size(); ++i) {
    const size_t rows = indexes[i]->rows.size();
    for (size_t begin = 0; begin < rows; begin += kChunkRows)
      chunks.push_back({i, uint32_t(begin), uint32_t(std::min(rows, begin + kChunkRows))});
  }
  return chunks;
}

// Calls visit(candidate) for every candidate row of the chunk, in row order.
template <typename Visit>
void for_each_candidate(const mft::VolumeIndex& index, const Chunk& chunk, const CandidateFilter& filter,
                        Visit&& visit) {
  for (uint32_t row = chunk.begin; row < chunk.end; ++row) {
    const mft::Entry& e = index.rows[row];
    if (is_candidate(e, filter)) visit(Candidate{e.size, text::fnv1a64(index.lower_name(row)), {chunk.index, row}});
  }
}

bool same_key(const Candidate& a, const Candidate& b) { return a.size == b.size && a.name_hash == b.name_hash; }

// Key first, then scan position, which keeps each group's members in scan order.
constexpr auto kBefore = [](const Candidate& a, const Candidate& b) {
  return std::tie(a.size, a.name_hash, a.member.index, a.member.row) <
         std::tie(b.size, b.name_hash, b.member.index, b.member.row);
};

std::vector<NameGroup> runs_of(std::span<const Candidate> sorted, size_t offset) {
  std::vector<NameGroup> groups;
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i + 1;
    while (j < sorted.size() && same_key(sorted[i], sorted[j])) ++j;
    if (j - i >= 2) groups.push_back({sorted[i].size, offset + i, uint32_t(j - i)});
    i = j;
  }
  return groups;
}

}  // namespace

NameGroups group_by_name(std::span<const mft::VolumeIndex* const> indexes, const CandidateFilter& filter) {
  const unsigned threads = util::worker_count(kMaxThreads);
  const std::vector<Chunk> chunks = chunks_of(indexes);

  // Two passes over the rows, keying each candidate twice (hashing a name costs less than
  // holding every candidate twice): the first counts each chunk's candidates per partition,
  // which places every partition in one array and every chunk inside each partition; the
  // second writes the candidates there, so each partition holds its candidates in scan order.
  std::vector<PartitionCounts> counts(chunks.size());
  util::parallel_for(chunks.size(), threads, [&](size_t c) {
    for_each_candidate(*indexes[chunks[c].index], chunks[c], filter,
                       [&](const Candidate& candidate) { ++counts[c][partition_of(candidate)]; });
  });
  std::array<size_t, kPartitions + 1> partition_start{};
  for (const PartitionCounts& k : counts)
    for (size_t p = 0; p < kPartitions; ++p) partition_start[p + 1] += k[p];
  for (size_t p = 0; p < kPartitions; ++p) partition_start[p + 1] += partition_start[p];
  PartitionCounts next{};
  std::copy_n(partition_start.begin(), kPartitions, next.begin());
  for (PartitionCounts& k : counts) {  // each count becomes the chunk's first write position
    for (size_t p = 0; p < kPartitions; ++p) {
      const size_t at = next[p];
      next[p] += k[p];
      k[p] = at;
    }
  }

  NameGroups out;
  out.scanned = partition_start[kPartitions];
  out.members.resize(out.scanned);
  util::parallel_for(chunks.size(), threads, [&](size_t c) {
    PartitionCounts& at = counts[c];
    for_each_candidate(*indexes[chunks[c].index], chunks[c], filter,
                       [&](const Candidate& candidate) { out.members[at[partition_of(candidate)]++] = candidate; });
  });

  std::vector<std::vector<NameGroup>> partition_groups(kPartitions);
  util::parallel_for(kPartitions, threads, [&](size_t p) {
    const auto begin = out.members.begin() + ptrdiff_t(partition_start[p]);
    const auto end = out.members.begin() + ptrdiff_t(partition_start[p + 1]);
    std::sort(begin, end, kBefore);
    partition_groups[p] = runs_of(std::span(begin, end), partition_start[p]);
  });
  for (const std::vector<NameGroup>& groups : partition_groups)
    out.groups.insert(out.groups.end(), groups.begin(), groups.end());
  return out;
}

}  // namespace dupes

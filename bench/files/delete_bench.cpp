// Removing deleted paths from a synthetic index of 5,000,000 rows: the index step of
// `delete_paths` (the Trash step is the system's), against the previous removal as the peer.
//
//   build/bench/files/bench_delete [rounds]
//
// Each round runs every case with both removals, alternating which goes first, each on a fresh
// copy of the index, so that a loaded machine slows both alike; medians are printed. The first
// round also checks that both leave exactly the same index (rows, frn map, counters, folder
// totals in map order) and give the same count. Each round also times one lookup of a single path
// in another case (VolumeIndex::resolve), the cost a command pays for one path.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "features/files/path_removal.h"
#include "core/mft/totals.h"
#include "core/util/parallel_for.h"
#include "previous_removal.h"
#include "synthetic_index.h"
#include "timing.h"

namespace {

using bench_timing::Clock;
using bench_timing::median;
using bench_timing::seconds;

constexpr size_t kRows = 5'000'000;

struct Case {
  const char* name;
  std::vector<std::string> paths;
};

// Which live rows have a path that no other row shares ignoring case at any step. On a disk every
// path but a few is such; the generator, though, gives many folders a sibling of the same name,
// and there the two removals choose differently by design (the previous one a row of that name,
// whether or not the rest of the path is below it; this one the row whose chain holds the whole
// path, and none where two rows cannot be told apart).
std::vector<bool> unshared_paths(const mft::VolumeIndex& index) {
  const size_t rows = index.rows.size();
  auto key = [&](uint32_t row) {
    return std::hash<std::string_view>()(index.lower_name(row)) ^ (index.rows[row].parent * 0x9E3779B97F4A7C15ULL);
  };
  std::unordered_map<uint64_t, uint32_t> siblings;  // a collision only leaves a row out
  for (uint32_t row = 0; row < rows; ++row)
    if (!index.rows[row].deleted) ++siblings[key(row)];
  enum : uint8_t { kUnknown, kShared, kUnshared };
  std::vector<uint8_t> state(rows, kUnknown);
  std::vector<uint32_t> chain;
  for (uint32_t row = 0; row < rows; ++row) {
    uint8_t answer = kUnshared;
    for (uint32_t at = row; at != mft::FrnMap::kNone;) {
      if (state[at] != kUnknown) {
        answer = state[at];
        break;
      }
      chain.push_back(at);
      if (index.rows[at].deleted || siblings[key(at)] != 1) {
        answer = kShared;
        break;
      }
      if (index.rows[at].parent == mft::kRootFrn) break;
      at = index.frn_index.find(index.rows[at].parent);
      if (at == mft::FrnMap::kNone) answer = kShared;
    }
    for (uint32_t climbed : chain) state[climbed] = answer;
    chain.clear();
  }
  std::vector<bool> unshared(rows);
  for (uint32_t row = 0; row < rows; ++row) unshared[row] = state[row] == kUnshared;
  return unshared;
}

// `wanted` full paths of live rows of one kind whose paths no other row shares, spread evenly over
// those rows.
std::vector<std::string> spread_paths(const mft::VolumeIndex& index, const std::vector<bool>& unshared, bool dirs,
                                      size_t wanted) {
  std::vector<uint32_t> rows;
  for (uint32_t row = 0; row < index.rows.size(); ++row)
    if (unshared[row] && index.rows[row].is_dir == dirs) rows.push_back(row);
  std::vector<std::string> paths;
  for (size_t i = 0; i < wanted; ++i) paths.push_back(index.full_path(rows[i * rows.size() / wanted]));
  return paths;
}

std::vector<std::string> ascii_upper(std::vector<std::string> paths) {
  for (std::string& path : paths)
    for (char& c : path)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
  return paths;
}

std::vector<std::pair<uint64_t, uint64_t>> entries(const mft::U64Map<uint64_t>& map) {
  std::vector<std::pair<uint64_t, uint64_t>> all;
  map.for_each([&](uint64_t key, uint64_t value) { all.emplace_back(key, value); });
  return all;
}

std::vector<std::pair<uint64_t, uint32_t>> entries(const mft::FrnMap& map) {
  std::vector<std::pair<uint64_t, uint32_t>> all;
  map.for_each([&](uint64_t frn, uint32_t row) { all.emplace_back(frn, row); });
  return all;
}

bool same_index(const mft::VolumeIndex& a, const mft::VolumeIndex& b) {
  if (a.rows.size() != b.rows.size() || a.files != b.files || a.dirs != b.dirs || a.total_bytes != b.total_bytes)
    return false;
  for (size_t row = 0; row < a.rows.size(); ++row)
    if (a.rows[row].deleted != b.rows[row].deleted) return false;
  return entries(a.dir_sizes) == entries(b.dir_sizes) && entries(a.frn_index) == entries(b.frn_index);
}

double load_average() {
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

struct Timings {
  std::vector<double> previous, current;
  std::vector<bench_previous::Phases> previous_phases;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const unsigned threads = util::worker_count(8);
  std::printf("building a synthetic index of %zu rows...\n", kRows);
  const mft::VolumeIndex base = bench::make_synthetic_index(kRows);
  const std::vector<bool> unshared = unshared_paths(base);
  const std::vector<std::string> files = spread_paths(base, unshared, false, 897);
  const std::vector<Case> cases = {
      {"897 file paths", files},
      {"897 file paths, upper case", ascii_upper(files)},
      {"104 folder paths", spread_paths(base, unshared, true, 104)},
  };
  std::vector<Timings> timings(cases.size());
  std::vector<double> recount, lookup;
  std::vector<double> loads = {load_average()};
  bool same = true;

  for (int round = 0; round < rounds; ++round) {
    for (size_t c = 0; c < cases.size(); ++c) {
      mft::VolumeIndex previous = base, current = base;
      bench_previous::Phases phases;
      uint64_t previous_count = 0, current_count = 0;
      auto run_previous = [&] {
        const Clock::time_point start = Clock::now();
        previous_count = bench_previous::remove_paths(previous, cases[c].paths, threads, phases);
        timings[c].previous.push_back(seconds(Clock::now() - start));
        timings[c].previous_phases.push_back(phases);
      };
      auto run_current = [&] {
        const Clock::time_point start = Clock::now();
        current_count = files::remove_paths(current, cases[c].paths, threads);
        timings[c].current.push_back(seconds(Clock::now() - start));
      };
      if ((round + c) % 2 == 0) {
        run_previous();
        run_current();
      } else {
        run_current();
        run_previous();
      }
      if (round == 0 && (previous_count != current_count || !same_index(previous, current))) {
        std::printf("DIFFERENT RESULT: %s (counts %llu and %llu)\n", cases[c].name,
                    (unsigned long long)previous_count, (unsigned long long)current_count);
        same = false;
      }
    }
    mft::VolumeIndex copy = base;
    const Clock::time_point start = Clock::now();
    mft::recount_totals(copy, threads);
    recount.push_back(seconds(Clock::now() - start));
    loads.push_back(load_average());
    // One path of another case, as a command looks one up: the whole path matches nothing
    // exactly, so every lookup must weigh the folded candidates.
    const Clock::time_point looked = Clock::now();
    const std::string& one = cases[1].paths[size_t(round) % cases[1].paths.size()];
    if (!base.resolve(one)) std::printf("NOT FOUND: %s\n", one.c_str());
    lookup.push_back(seconds(Clock::now() - looked));
  }

  std::printf("%d rounds, %u threads, load average (1 min) %.1f .. %.1f\n", rounds, threads,
              *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
  std::printf("%-28s %12s %12s %8s   previous: names / walk / subtrees / tombstones / recount\n", "median seconds",
              "previous", "current", "ratio");
  for (size_t c = 0; c < cases.size(); ++c) {
    const Timings& t = timings[c];
    auto phase = [&](double bench_previous::Phases::*field) {
      std::vector<double> v;
      for (const bench_previous::Phases& p : t.previous_phases) v.push_back(p.*field);
      return median(v);
    };
    const double before = median(t.previous), after = median(t.current);
    std::printf("%-28s %12.3f %12.3f %7.1fx   %.3f / %.3f / %.3f / %.3f / %.3f\n", cases[c].name, before, after,
                before / after, phase(&bench_previous::Phases::names), phase(&bench_previous::Phases::walk),
                phase(&bench_previous::Phases::subtrees), phase(&bench_previous::Phases::tombstones),
                phase(&bench_previous::Phases::recount));
  }
  std::printf("%-28s %12.3f\n", "recount alone", median(recount));
  std::printf("%-28s %12.4f\n", "one path looked up", median(lookup));
  std::printf(same ? "results identical\n" : "RESULTS DIFFER\n");
  return same ? 0 : 1;
}

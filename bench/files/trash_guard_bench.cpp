// What the check at the moment of the move costs a Move to Trash, side by side with its peers in
// one run.
//
//   build/bench/files/bench_trash_guard [pairs] [audited-files]
//
// Verified duplicates: 1,000 pairs of files of 8 to 128 KB (contents of their own). Each round
// makes them afresh and reads them all once (so every figure comes from the page cache); then
//   sha1sum     `xargs -0 -P8 -n <1/8 of the list> sha1sum` over all 2,000 files
//   unguarded   delete_paths of one copy of each pair, as the user's own picks (no checks)
//   guarded     delete_paths of one copy of each pair, each relying on its twin and its hash
//   checks      the same batch with a Trash that moves nothing: the checks alone (fresh gate)
// Of the guarded moves, the time from the start of each item's check (the previous move's end)
// to its own move: the window in which a change would go unseen.
// An audited folder: 10,000 files of 1 to 16 KB with a copy of each beside, scanned into an index;
// each round makes them afresh, then
//   audit       audit_folder of the folder
//   collect     "Collect safe files": delete_paths of every file of the folder, each relying on
//               that audit, with a Trash that moves nothing (the checks alone; the Trash's own
//               work is the unguarded figure's, per file)
//   trash       delete_paths of the folder itself relying on that audit (audited again, then moved)
// Five rounds of the first, three of the second; medians of wall and processor time, and the
// ratios guarded/unguarded (goal at most 1.3), guarded/sha1sum (goal at most 3) and
// collect/audit (goal at most 2). The Trash is the real one (GIO), in a home inside the bench
// folder.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <chrono>
#include <algorithm>
#include <string>
#include <vector>

#include "features/analysis/audit/audit_folder.h"
#include "features/analysis/hash_file.h"
#include "features/files/audit_again.h"
#include "features/files/delete_paths.h"
#include "features/files/gio_trash.h"
#include "base/memory_policy.h"
#include "bench_timing.h"
#include "no_events.h"
#include "core/walk/scan_path.h"

namespace {

namespace fs = std::filesystem;

using bench_files::NoEvents;

using bench_files::Contender;
using bench_files::timing_of;
using bench_files::write_file;
using bench_files::write_list;

constexpr int kPairRounds = 5;
constexpr int kAuditRounds = 3;
constexpr size_t kFolders = 50;

// Takes every path and moves none: what the checks cost without the Trash's own work.
class NoMove final : public files::Trash {
 public:
  std::optional<std::string> move_to_trash(const std::string&) override { return std::nullopt; }
};


// The real Trash, noting for every move after the first the time since the previous move ended:
// the check of the item, and nothing else, lies between.
class TimedTrash final : public files::Trash {
 public:
  std::optional<std::string> move_to_trash(const std::string& path) override {
    const auto start = std::chrono::steady_clock::now();
    if (last_) windows.push_back(std::chrono::duration<double>(start - *last_).count());
    std::optional<std::string> refusal = files::gio_trash().move_to_trash(path);
    last_ = std::chrono::steady_clock::now();
    return refusal;
  }
  void next_batch() { last_.reset(); }

  std::vector<double> windows;

 private:
  std::optional<std::chrono::steady_clock::time_point> last_;
};

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(q * double(values.size())))];
}

struct Pairs {
  std::vector<std::string> going, staying, all;
  std::vector<std::string> hashes;
};

// `count` files of min..max bytes under dir/a, each copied to the same place under dir/b.
Pairs make_pairs(const fs::path& dir, size_t count, size_t min, size_t max, unsigned seed) {
  Pairs pairs;
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<size_t> size_of(min, max);
  std::string bytes;
  for (size_t i = 0; i < count; ++i) {
    bytes.resize(size_of(random));
    for (char& c : bytes) c = char(random());
    const std::string relative = "d" + std::to_string(i % kFolders) + "/f" + std::to_string(i) + ".bin";
    for (auto [side, list] : {std::pair{"a", &pairs.going}, std::pair{"b", &pairs.staying}}) {
      const fs::path path = dir / side / relative;
      fs::create_directories(path.parent_path());
      write_file(path.string(), bytes);
      list->push_back(path.string());
      pairs.all.push_back(path.string());
    }
  }
  return pairs;
}

// Read once into the page cache.
void settle(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) analysis::hash_file(path);
}

// The folder scanned as the only index.
bool install_scan(state::AppState& state, const fs::path& folder) {
  mft::ScanProgress progress;
  auto scanned = mft::scan_path(folder.string(), progress);
  if (!std::holds_alternative<mft::VolumeIndex>(scanned)) return false;
  const auto indexes = state.indexes.lock();
  indexes->clear();
  indexes->emplace(1, std::get<mft::VolumeIndex>(std::move(scanned)));
  return true;
}

bool all_moved(const reply::Answer& answer) { return answer.ok && answer.text.find('{') == std::string::npos; }

}  // namespace

int main(int argc, char** argv) {
  memory_policy::return_large_blocks_at_once();
  const size_t pair_count = argc > 1 ? size_t(std::atol(argv[1])) : 1'000;
  const size_t audited_files = argc > 2 ? size_t(std::atol(argv[2])) : 10'000;
  const bench_files::BenchFolder dir("seekwell-trash-guard-bench");
  // GIO reads these once, at its first use: the Trash is the bench folder's own.
  ::setenv("HOME", dir.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir.path() / "share").c_str(), 1);
  state::AppState& state = state::AppState::create();
  NoEvents events;
  const state::App app{state, events};

  Contender sha1sum{"sha1sum"}, unguarded{"unguarded"}, guarded{"guarded"}, checks{"checks"};
  TimedTrash timed;
  uint64_t pair_bytes = 0;
  for (int round = 0; round < kPairRounds; ++round) {
    for (bool guard : {false, true}) {
      const fs::path here = dir.path() / ("pairs-" + std::to_string(round) + (guard ? "g" : "u"));
      Pairs pairs = make_pairs(here, pair_count, 8'000, 128'000, 7);
      settle(pairs.all);
      files::Reliances reliances;
      if (guard) {
        pair_bytes = 0;
        for (size_t i = 0; i < pairs.going.size(); ++i) {
          const std::string hash = analysis::hash_file(pairs.going[i]).text;
          reliances[pairs.going[i]] = {files::Reliance::Kind::kCopy, hash, {pairs.going[i], pairs.staying[i]}, "", false, {}};
          pair_bytes += 2 * fs::file_size(pairs.going[i]);
        }
        const std::string list = write_list(here, pairs.all);
        const std::string per_line = std::to_string((pairs.all.size() + 7) / 8);
        sha1sum.add(timing_of(false, [&] {
          return bench_files::run_program({"xargs", "-0", "-P8", "-n", per_line, "sha1sum"}, list);
        }));
        files::MoveGate gate;
        files::GuardSetup apart;
        apart.gate = &gate;
        NoMove no_move;
        checks.add(timing_of(true, [&] {
          return all_moved(files::delete_paths(state, pairs.going, no_move, reliances, apart));
        }));
      }
      timed.next_batch();
      (guard ? guarded : unguarded).add(timing_of(true, [&] {
        return all_moved(files::delete_paths(state, pairs.going, guard ? static_cast<files::Trash&>(timed) : files::gio_trash(), reliances));
      }));
    }
  }

  Contender audit{"audit"}, collect{"collect"}, trash{"trash"};
  const audit::TaskRunner in_place = [](std::function<audit::AuditOut()> work) { return work(); };
  files::GuardSetup setup;
  setup.audit = files::audit_again_with(app, in_place, [](std::function<void()> job) { job(); });
  for (int round = 0; round < kAuditRounds; ++round) {
    const fs::path here = dir.path() / ("audit-" + std::to_string(round));
    const Pairs pairs = make_pairs(here, audited_files, 1'000, 16'000, 11);
    settle(pairs.all);
    // Collecting the files takes them out of the index: the folder's own move comes first.
    if (!install_scan(state, here)) return std::fprintf(stderr, "scan failed\n"), 1;
    const std::string folder = (here / "a").string();
    const std::string covered_all = "\"covered\":" + std::to_string(audited_files) + ",";
    audit.add(timing_of(true, [&] {
      const reply::Answer answer = audit::audit_folder(app, folder, false, in_place);
      return answer.ok && answer.text.find(covered_all) != std::string::npos;
    }));
    const files::Reliance audited{files::Reliance::Kind::kAudited, "", {}, folder, false, {}};
    trash.add(timing_of(true, [&] {
      return all_moved(files::delete_paths(state, {folder}, files::gio_trash(), {{folder, audited}}, setup));
    }));

    const Pairs again = make_pairs(here, audited_files, 1'000, 16'000, 11);
    settle(again.all);
    if (!install_scan(state, here)) return std::fprintf(stderr, "scan failed\n"), 1;
    files::Reliances each;
    for (const std::string& file : again.going) each[file] = audited;
    files::MoveGate gate;
    files::GuardSetup apart = setup;
    apart.gate = &gate;
    NoMove no_move;
    collect.add(timing_of(true, [&] {
      return all_moved(files::delete_paths(state, again.going, no_move, each, apart));
    }));
  }
  for (const Contender* c : {&sha1sum, &unguarded, &guarded, &checks, &audit, &collect, &trash})
    if (c->failed()) return std::fprintf(stderr, "%s failed\n", c->name), 1;

  std::printf("%zu verified pairs of 8-128 KB (%.1f MB in all), page cache, median of %d\n", pair_count,
              double(pair_bytes) / 1e6, kPairRounds);
  std::printf("an audited folder of %zu files of 1-16 KB with a copy each, median of %d\n", audited_files, kAuditRounds);
  std::printf("             wall        cpu\n");
  for (const Contender* c : {&sha1sum, &unguarded, &guarded, &checks, &audit, &collect, &trash})
    std::printf("%-10s %8.1f ms %8.1f ms\n", c->name, c->wall() * 1e3, c->cpu() * 1e3);
  std::printf("guarded / unguarded = %.2f wall (goal <= 1.3)\n", guarded.wall() / unguarded.wall());
  std::printf("guarded / sha1sum   = %.2f wall (goal <= 3)\n", guarded.wall() / sha1sum.wall());
  std::printf("checks / sha1sum    = %.2f wall\n", checks.wall() / sha1sum.wall());
  std::printf("collect / audit     = %.2f wall (goal <= 2)\n", collect.wall() / audit.wall());
  std::printf("trash / audit       = %.2f wall\n", trash.wall() / audit.wall());
  std::printf("check to move       = %.1f us median, %.1f us 99th percentile (%zu moves)\n",
              quantile(timed.windows, 0.5) * 1e6, quantile(timed.windows, 0.99) * 1e6, timed.windows.size());
  return 0;
}

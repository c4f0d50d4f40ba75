// What the check at the moment of the move costs a Move to Trash, side by side with its peers in
// one run.
//
//   build/bench/files/bench_trash_guard [pairs] [audited-files]
//
// Verified duplicates: 1,000 pairs of files of 8 to 128 KB (contents of their own). Each round
// makes them afresh, reads them all once (so every figure comes from the page cache), and lets
// their change times age past the guard's margin, as a user's files have; then
//   sha1sum     `xargs -0 -P8 -n <1/8 of the list> sha1sum` over all 2,000 files
//   unguarded   delete_paths of one copy of each pair, as the user's own picks (no checks)
//   guarded     delete_paths of one copy of each pair, each relying on its twin and its hash
//   checks      the same batch with a Trash that moves nothing: the checks alone (fresh gate)
// An audited folder: 10,000 files of 1 to 16 KB with a copy of each beside, scanned into an index;
// each round makes them afresh, then
//   audit       audit_folder of the folder
//   trash       delete_paths of the folder relying on that audit (audited again, then moved)
// Five rounds of the first, three of the second; medians of wall and processor time, and the
// ratios guarded/sha1sum (goal at most 1.5) and trash/audit (goal at most 1.3). The Trash is the
// real one (GIO), in a home inside the bench folder.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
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

// Read once into the page cache, and older than the guard's margin for change times.
void settle(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) analysis::hash_file(path);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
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
      (guard ? guarded : unguarded).add(timing_of(true, [&] {
        return all_moved(files::delete_paths(state, pairs.going, files::gio_trash(), reliances));
      }));
    }
  }

  Contender audit{"audit"}, trash{"trash"};
  const audit::TaskRunner in_place = [](std::function<audit::AuditOut()> work) { return work(); };
  files::GuardSetup setup;
  setup.audit = files::audit_again_with(app, in_place, [](std::function<void()> job) { job(); });
  for (int round = 0; round < kAuditRounds; ++round) {
    const fs::path here = dir.path() / ("audit-" + std::to_string(round));
    const Pairs pairs = make_pairs(here, audited_files, 1'000, 16'000, 11);
    settle(pairs.all);
    mft::ScanProgress progress;
    auto scanned = mft::scan_path(here.string(), progress);
    if (!std::holds_alternative<mft::VolumeIndex>(scanned)) return std::fprintf(stderr, "scan failed\n"), 1;
    state.indexes.lock()->clear();
    state.indexes.lock()->emplace(1, std::get<mft::VolumeIndex>(std::move(scanned)));
    const std::string folder = (here / "a").string();
    const std::string covered_all = "\"covered\":" + std::to_string(audited_files) + ",";
    audit.add(timing_of(true, [&] {
      const reply::Answer answer = audit::audit_folder(app, folder, false, in_place);
      return answer.ok && answer.text.find(covered_all) != std::string::npos;
    }));
    const files::Reliances reliances = {{folder, {files::Reliance::Kind::kAudited, "", {}, folder, false, {}}}};
    trash.add(timing_of(true, [&] {
      return all_moved(files::delete_paths(state, {folder}, files::gio_trash(), reliances, setup));
    }));
  }
  for (const Contender* c : {&sha1sum, &unguarded, &guarded, &checks, &audit, &trash})
    if (c->failed()) return std::fprintf(stderr, "%s failed\n", c->name), 1;

  std::printf("%zu verified pairs of 8-128 KB (%.1f MB in all), page cache, median of %d\n", pair_count,
              double(pair_bytes) / 1e6, kPairRounds);
  std::printf("an audited folder of %zu files of 1-16 KB with a copy each, median of %d\n", audited_files, kAuditRounds);
  std::printf("             wall        cpu\n");
  for (const Contender* c : {&sha1sum, &unguarded, &guarded, &checks, &audit, &trash})
    std::printf("%-10s %8.1f ms %8.1f ms\n", c->name, c->wall() * 1e3, c->cpu() * 1e3);
  std::printf("guarded / sha1sum   = %.2f wall (goal <= 1.5)\n", guarded.wall() / sha1sum.wall());
  std::printf("guarded / unguarded = %.2f wall\n", guarded.wall() / unguarded.wall());
  std::printf("checks / sha1sum    = %.2f wall\n", checks.wall() / sha1sum.wall());
  std::printf("trash / audit       = %.2f wall (goal <= 1.3)\n", trash.wall() / audit.wall());
  return 0;
}

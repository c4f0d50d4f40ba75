// Hashing and auditing many small files, side by side with sha1sum, in one run.
//
//   build/bench/analysis/bench_small_files [files]
//
// A folder of 5,000 files of 1 to 64 KB (contents of their own, sizes spread evenly) and a copy
// of it beside, both scanned into an index and read once before timing, so every figure comes
// from the page cache: the cost of opening, reading and hashing, not of the disk. The contenders
// run in turn, five rounds, and the medians of wall and processor time are printed:
//   sha1sum     `xargs -0 -P8 sha1sum` over the list of the folder's files (xargs packs them into
//               as few command lines as fit, so few of the 8 run at once)
//   sha1sum-n   the same with `-n` so that the list is cut into 8 even command lines
//   hash        hash_paths over the same list
//   audit       audit_folder of the copy: each file and its one candidate read and hashed
//   hash-both   hash_paths over the files that audit reads: the copy and the folder
// and the ratios hash/sha1sum (target at most 1.0) and audit/hash-both (target at most 1.3).
// The heap runs under the program's own policy (memory_policy.h), whose mmap threshold decides
// what a 1 MiB block per file costs.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "features/analysis/audit/audit_folder.h"
#include "features/analysis/dupes/hash_paths.h"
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

constexpr size_t kFolders = 50;
constexpr int kRounds = 5;


struct Tree {
  std::vector<std::string> originals, copies;
  uint64_t bytes = 0;
};

// files of 1 to 64 KB under dir/folder, each copied to the same place under dir/copy.
Tree make_tree(const fs::path& dir, size_t files) {
  Tree tree;
  std::mt19937_64 random(5);
  std::uniform_int_distribution<size_t> size_of(1000, 64000);
  std::string bytes;
  for (size_t i = 0; i < files; ++i) {
    bytes.resize(size_of(random));
    for (char& c : bytes) c = char(random());
    const std::string relative = "d" + std::to_string(i % kFolders) + "/f" + std::to_string(i) + ".bin";
    for (auto [side, list] : {std::pair{"folder", &tree.originals}, std::pair{"copy", &tree.copies}}) {
      const fs::path path = dir / side / relative;
      fs::create_directories(path.parent_path());
      write_file(path.string(), bytes);
      list->push_back(path.string());
    }
    tree.bytes += bytes.size();
  }
  return tree;
}

bool hash_all(const std::vector<std::string>& paths) {
  const std::vector<dupes::HashAnswer> answers = dupes::hash_paths({.paths = paths});
  return answers.size() == paths.size() &&
         std::all_of(answers.begin(), answers.end(), [](const dupes::HashAnswer& a) { return !a.hash.empty(); });
}

}  // namespace

int main(int argc, char** argv) {
  memory_policy::return_large_blocks_at_once();  // as the program does: large blocks mapped directly
  const size_t files = argc > 1 ? size_t(std::atol(argv[1])) : 5'000;
  const bench_files::BenchFolder dir("seekwell-small-files-bench");
  const Tree tree = make_tree(dir.path(), files);
  std::vector<std::string> both = tree.copies;
  both.insert(both.end(), tree.originals.begin(), tree.originals.end());
  const std::string list = write_list(dir.path(), tree.originals);
  const std::string per_line = std::to_string((files + 7) / 8);

  mft::ScanProgress progress;
  auto scanned = mft::scan_path(dir.path().string(), progress);
  if (!std::holds_alternative<mft::VolumeIndex>(scanned)) return std::fprintf(stderr, "scan failed\n"), 1;
  state::AppState& state = state::AppState::create();
  state.indexes.lock()->emplace(1, std::get<mft::VolumeIndex>(std::move(scanned)));
  NoEvents events;
  const state::App app{state, events};
  const audit::TaskRunner in_place = [](std::function<audit::AuditOut()> work) { return work(); };
  const std::string copy = (dir.path() / "copy").string();
  const std::string covered_all = "\"covered\":" + std::to_string(files) + ",";
  auto audit_copy = [&] {
    const reply::Answer answer = audit::audit_folder(app, copy, false, in_place);
    return answer.ok && answer.text.find(covered_all) != std::string::npos;
  };

  if (!hash_all(both) || !audit_copy()) return std::fprintf(stderr, "warm-up failed\n"), 1;
  Contender sha1sum{"sha1sum"}, sha1sum_n{"sha1sum-n"}, hash{"hash"}, audit{"audit"}, hash_both{"hash-both"};
  for (int round = 0; round < kRounds; ++round) {
    sha1sum.add(timing_of(false, [&] { return bench_files::run_program({"xargs", "-0", "-P8", "sha1sum"}, list); }));
    sha1sum_n.add(timing_of(false, [&] {
      return bench_files::run_program({"xargs", "-0", "-P8", "-n", per_line, "sha1sum"}, list);
    }));
    hash.add(timing_of(true, [&] { return hash_all(tree.originals); }));
    audit.add(timing_of(true, audit_copy));
    hash_both.add(timing_of(true, [&] { return hash_all(both); }));
  }
  for (const Contender* c : {&sha1sum, &sha1sum_n, &hash, &audit, &hash_both})
    if (c->failed()) return std::fprintf(stderr, "%s failed\n", c->name), 1;

  std::printf("%zu files of 1-64 KB (%.1f MB) and their copies, page cache, median of %d\n", files,
              double(tree.bytes) / 1e6, kRounds);
  std::printf("             wall        cpu\n");
  for (const Contender* c : {&sha1sum, &sha1sum_n, &hash, &audit, &hash_both})
    std::printf("%-10s %8.1f ms %8.1f ms\n", c->name, c->wall() * 1e3, c->cpu() * 1e3);
  std::printf("hash / sha1sum     = %.2f wall, %.2f cpu (target <= 1.0)\n", hash.wall() / sha1sum.wall(),
              hash.cpu() / sha1sum.cpu());
  std::printf("hash / sha1sum-n   = %.2f wall, %.2f cpu\n", hash.wall() / sha1sum_n.wall(), hash.cpu() / sha1sum_n.cpu());
  std::printf("audit / hash-both  = %.2f wall, %.2f cpu (target <= 1.3)\n", audit.wall() / hash_both.wall(),
              audit.cpu() / hash_both.cpu());
  return 0;
}

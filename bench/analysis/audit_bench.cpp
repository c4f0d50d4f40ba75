// A folder audit of 20,000 files that all have a copy elsewhere, against reading and hashing
// those files and their copies once on the same number of threads (the hashing command's pool,
// hash_paths). Target: the audit within 1.2 times the peer.
//
//   build/bench/analysis/bench_audit [files]
//
// The tree (files of 512 B to 16 KiB, the copies in a sibling folder) is made under the system
// temp folder, scanned into an index, and read once before timing, so both runs read from the
// page cache. Then the two alternate, five rounds; the medians and their ratio are printed. The
// audit's time is its whole command body: collecting under the lock, the walk of the disk for
// files the index does not know, identities and hashes. The processor time of all threads is
// printed beside the wall time: on a busy machine it is the steadier of the two. The wall time
// ends with the reply; the processor time includes freeing what the audit gathered, which the
// program does after the reply.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "features/analysis/audit/audit_folder.h"
#include "features/analysis/audit/collect.h"
#include "features/analysis/audit/unindexed.h"
#include "features/analysis/dupes/hash_paths.h"
#include "core/walk/scan_path.h"
#include "no_events.h"

namespace {

namespace fs = std::filesystem;

using bench_files::NoEvents;

struct Tree {
  fs::path root;
  std::vector<std::string> paths;  // the audited files and their copies
};

Tree make_tree(size_t files) {
  Tree tree{fs::temp_directory_path() / ("sw-audit-bench-" + std::to_string(::getpid())), {}};
  std::string bytes;
  for (size_t i = 0; i < files; ++i) {
    const std::string folder = "d" + std::to_string(i % 200);
    const std::string name = "file" + std::to_string(i) + ".dat";
    bytes.assign(512 + (i * 7919) % (16 * 1024 - 512), char('a' + i % 26));
    bytes.replace(0, std::min(bytes.size(), size_t(16)), std::to_string(i));
    for (const char* side : {"audited", "copies"}) {
      const fs::path path = tree.root / side / folder / name;
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << bytes;
      tree.paths.push_back(path.string());
    }
  }
  return tree;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of every thread of the process so far (user and system), in ms.
double cpu_ms() {
  rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const size_t files = argc > 1 ? size_t(std::atol(argv[1])) : 20'000;
  const Tree tree = make_tree(files);
  mft::ScanProgress progress;
  auto scanned = mft::scan_path(tree.root.string(), progress);
  if (!std::holds_alternative<mft::VolumeIndex>(scanned)) {
    std::fprintf(stderr, "scan failed\n");
    return 1;
  }
  state::AppState& state = state::AppState::create();
  state.indexes.lock()->emplace(1, std::get<mft::VolumeIndex>(std::move(scanned)));
  NoEvents events;
  const state::App app{state, events};
  const audit::TaskRunner in_place = [](std::function<audit::AuditOut()> work) { return work(); };
  const std::string folder = (tree.root / "audited").string();

  // As in the program, what the audit gathered is freed beside, after the reply: the wall time
  // ends with the reply, the processor time once the freeing is done too.
  std::vector<std::thread> releasing;
  audit::FolderAudit setup;
  setup.task.release = [&releasing](std::function<void()> job) { releasing.emplace_back(std::move(job)); };
  auto released = [&releasing] {
    for (std::thread& thread : releasing) thread.join();
    releasing.clear();
  };
  auto run_audit = [&] {
    const reply::Answer answer = audit::audit_folder(app, folder, false, in_place, setup);
    if (!answer.ok || answer.text.find("\"covered\":" + std::to_string(files) + ",") == std::string::npos) {
      std::fprintf(stderr, "unexpected audit answer: %.200s\n", answer.text.c_str());
      std::exit(1);
    }
  };
  auto run_peer = [&] {
    dupes::HashJob job;
    job.paths = tree.paths;
    if (dupes::hash_paths(job).size() != tree.paths.size()) std::exit(1);
  };

  run_peer();  // warm the page cache
  run_audit();
  released();
  std::vector<double> audit_ms, peer_ms, audit_cpu, peer_cpu;
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    double cpu = cpu_ms();
    run_audit();
    audit_ms.push_back(ms_since(start));
    released();
    audit_cpu.push_back(cpu_ms() - cpu);
    start = std::chrono::steady_clock::now();
    cpu = cpu_ms();
    run_peer();
    peer_ms.push_back(ms_since(start));
    peer_cpu.push_back(cpu_ms() - cpu);
  }
  const double audit = median(audit_ms), peer = median(peer_ms);

  // The stages before the hashing, alone.
  auto start = std::chrono::steady_clock::now();
  auto collected = audit::collect(*state.indexes.lock(), folder, false, audit::NotACopy{});
  const double collect_ms = ms_since(start);
  const audit::Collection& collection = std::get<audit::Collection>(collected);
  start = std::chrono::steady_clock::now();
  const std::atomic<bool> never{false};
  const audit::DiskOnly disk = audit::unindexed_files(audit::list_disk_files(collection.folder, never),
                                                      audit::KnownPaths(collection.items, collection.path_hashes), {}, false);
  const double walk_ms = ms_since(start);
  std::printf("  of which collecting under the lock: %.1f ms, the disk walk beside it: %.1f ms (%zu unknown files)\n",
              collect_ms, walk_ms, disk.files.size());
  std::printf("audit of %zu files with copies: %.1f ms (median of 5)\n", files, audit);
  std::printf("hash_paths of the %zu files and copies: %.1f ms (median of 5)\n", tree.paths.size(), peer);
  std::printf("ratio audit / peer: %.2f (target <= 1.20)\n", audit / peer);
  std::printf("processor time, all threads: audit %.1f ms, peer %.1f ms, ratio %.2f (medians of 5)\n",
              median(audit_cpu), median(peer_cpu), median(audit_cpu) / median(peer_cpu));
  fs::remove_all(tree.root);
  return 0;
}

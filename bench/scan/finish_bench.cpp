// finish_bench DIR [RUNS] [ROWS_FILE] [lowered|keyed]: the finishing pass alone, on the rows of one walk.
//
// DIR is walked once; its raw rows are kept and finalize runs RUNS times (default 7) on a fresh
// copy of them, the median printed. With ROWS_FILE the raw rows are read from that file when it
// exists, and written to it after the walk when it does not, so that two builds can be given the
// very same rows. Each run prints a digest of every field of the finished index (rows, names,
// offsets, frn map and folder totals in their iteration order, counters); two builds that give
// the same digest on the same rows built the same index. The processor time of all threads is
// printed too: on a loaded machine it varies far less than the elapsed time. With "lowered" the
// raw rows are given with their names lower-cased already, as a scan's walkers give them; with
// "keyed" also with their sort keys made, as a scan's joining thread makes them (not timed). The
// digest must be the same every way.
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/mft/finalize.h"
#include "core/walk/bulk_reader.h"
#include "core/walk/entry_values.h"
#include "core/walk/listing_reader.h"
#include "core/walk/scan_driver.h"
#include "timing.h"

namespace {

using bench_timing::Clock;

// The rows as plain records, so that they can be copied into a fresh raw map for every run.
struct SavedRow {
  uint64_t frn, parent, size, alloc;
  int64_t mtime;
  uint32_t name_off;
  uint16_t name_len;
  uint8_t is_dir;
  uint8_t pad = 0;
};

struct SavedRows {
  std::vector<SavedRow> rows;
  std::string names;
};

SavedRows walked_rows(const char* dir) {
  struct stat st;
  if (::stat(dir, &st) != 0) return {};
  const walk_portable::ListingReader listing;
  const walk_mac::BulkReader bulk(listing);
  mft::ScanProgress progress;
  const walk::WalkedRows walked =
      walk::walk_rows(dir, walk::device_id(major(st.st_dev), minor(st.st_dev)), progress, bulk);
  SavedRows saved;
  for (const mft::Entry& e : walked.rows.rows()) {
    const std::string_view name = walked.rows.name(e);
    saved.rows.push_back({e.frn, e.parent, e.size, e.alloc, e.mtime, uint32_t(saved.names.size()),
                          uint16_t(name.size()), uint8_t(e.is_dir)});
    saved.names.append(name);
  }
  return saved;
}

bool read_rows(const std::string& path, SavedRows& saved) {
  std::ifstream in(path, std::ios::binary);
  uint64_t rows = 0, bytes = 0;
  if (!in.read(reinterpret_cast<char*>(&rows), 8) || !in.read(reinterpret_cast<char*>(&bytes), 8)) return false;
  saved.rows.resize(rows);
  saved.names.resize(bytes);
  in.read(reinterpret_cast<char*>(saved.rows.data()), std::streamsize(rows * sizeof(SavedRow)));
  in.read(saved.names.data(), std::streamsize(bytes));
  return bool(in);
}

void write_rows(const std::string& path, const SavedRows& saved) {
  std::ofstream out(path, std::ios::binary);
  const uint64_t rows = saved.rows.size(), bytes = saved.names.size();
  out.write(reinterpret_cast<const char*>(&rows), 8);
  out.write(reinterpret_cast<const char*>(&bytes), 8);
  out.write(reinterpret_cast<const char*>(saved.rows.data()), std::streamsize(rows * sizeof(SavedRow)));
  out.write(saved.names.data(), std::streamsize(bytes));
}

mft::RawMap raw_map(const SavedRows& saved, mft::RawMap::Names names, bool keyed) {
  mft::RawMap raw(names);
  raw.reserve(saved.rows.size(), saved.names.size());
  if (keyed) raw.make_sort_keys();
  for (const SavedRow& r : saved.rows)
    raw.add(r.frn, std::string_view(saved.names).substr(r.name_off, r.name_len), r.parent, r.size, r.alloc, r.mtime,
            r.is_dir);
  return raw;
}

// FNV-1a over the values fed to it.
struct Digest {
  uint64_t h = 0xcbf29ce484222325ULL;
  void bytes(const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 0x100000001b3ULL;
  }
  void number(uint64_t v) { bytes(&v, sizeof v); }
};

uint64_t digest(const mft::VolumeIndex& ix) {
  Digest d;
  for (const mft::Entry& e : ix.rows) {
    for (uint64_t v : {e.frn, e.parent, e.size, e.alloc, uint64_t(e.mtime), uint64_t(e.name_off), uint64_t(e.name_len)})
      d.number(v);
    d.number(uint64_t(e.is_dir) | uint64_t(e.deleted) << 1 | uint64_t(e.system) << 2 | uint64_t(e.excluded) << 3 |
             uint64_t(e.name_in_blob) << 4);
  }
  d.bytes(ix.name_blob.data(), ix.name_blob.size());
  d.bytes(ix.name_offsets.data(), ix.name_offsets.size() * sizeof(uint32_t));
  d.bytes(ix.names.data(), ix.names.size());
  ix.frn_index.for_each([&](uint64_t frn, uint32_t row) { d.number(frn), d.number(row); });
  ix.dir_sizes.for_each([&](uint64_t frn, uint64_t bytes) { d.number(frn), d.number(bytes); });
  for (uint64_t v : {ix.files, ix.dirs, ix.total_bytes}) d.number(v);
  return d.h;
}

double processor_seconds() {
  rusage use;
  ::getrusage(RUSAGE_SELF, &use);
  auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return s(use.ru_utime) + s(use.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [RUNS] [ROWS_FILE] [lowered|keyed]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const std::string file = argc > 3 ? argv[3] : "";
  const std::string mode = argc > 4 ? argv[4] : "";
  const bool keyed = mode == "keyed";
  const mft::RawMap::Names names =
      mode == "lowered" || keyed ? mft::RawMap::Names::kLowered : mft::RawMap::Names::kAsGiven;
  SavedRows saved;
  if (file.empty() || !read_rows(file, saved)) {
    saved = walked_rows(argv[1]);
    if (!file.empty()) write_rows(file, saved);
  }
  std::vector<double> times, processor;
  for (int i = 0; i < runs; ++i) {
    mft::RawMap raw = raw_map(saved, names, keyed);
    const double used = processor_seconds();
    const auto start = Clock::now();
    const mft::VolumeIndex index = mft::finalize(argv[1], std::move(raw), start, mft::kMethodWalk, {});
    times.push_back(bench_timing::seconds(Clock::now() - start));
    processor.push_back(processor_seconds() - used);
    std::printf("run %d: %.1f ms, processor %.1f ms, digest %016llx\n", i, times.back() * 1000, processor.back() * 1000,
                static_cast<unsigned long long>(digest(index)));
  }
  std::printf("%zu rows: finishing pass median %.1f ms, processor time median %.1f ms\n", saved.rows.size(),
              bench_timing::median(times) * 1000, bench_timing::median(processor) * 1000);
  return 0;
}

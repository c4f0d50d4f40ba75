#include "main/console/bench_mode.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <variant>

#include "main/console/bench_save.h"
#include "main/console/console_lines.h"
#include "core/query/bench_query.h"
#include "core/text/size_text.h"
#include "core/walk/scan_path.h"
#include "core/walk/walk_portable.h"
#include "live/event_ids.h"
#include "live/uuid_hash.h"

namespace console {

namespace {

constexpr size_t kLargestShown = 5;

std::string report_line(const mft::VolumeIndex& index) {
  const uint64_t entries = index.files + index.dirs;
  const double seconds = double(std::max<uint64_t>(index.elapsed_ms, 1)) / 1000.0;
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.0f", double(entries) / seconds);
  return "[" + index.method + "] " + counts_text(index) + " total, in " + std::to_string(index.elapsed_ms) + " ms (" +
         rate + " entries/sec)\n";
}

// "  {:>10}  {}": the size right-aligned in ten columns.
std::string size_line(uint64_t bytes, const std::string& path) {
  std::string size = text::size_text(bytes);
  if (size.size() < 10) size.insert(0, 10 - size.size(), ' ');
  return "  " + size + "  " + path + "\n";
}

// The five largest files are picked in one pass that keeps only them (equal sizes in no
// particular order), not by sorting a list of every file: that list would cost 16 B per file,
// at the scan's peak of memory.
void print_largest_files(const mft::VolumeIndex& index, std::ostream& out) {
  std::vector<std::pair<uint64_t, uint64_t>> largest;  // (allocated size, frn), largest first
  largest.reserve(kLargestShown + 1);
  for (const mft::Entry& e : index.rows) {
    if (e.is_dir || (largest.size() == kLargestShown && e.alloc <= largest.back().first)) continue;
    auto at = std::find_if(largest.begin(), largest.end(), [&](const auto& p) { return p.first < e.alloc; });
    largest.insert(at, {e.alloc, e.frn});
    if (largest.size() > kLargestShown) largest.pop_back();
  }
  out << "Largest files:\n";
  for (const auto& [alloc, frn] : largest) out << size_line(alloc, index.path_of_frn(frn));
}

// Where a cache of the new index resumes the event journal: (history identity, the event id read
// before the walk), so that a replay also brings what changed during the walk. None on a volume
// without an event history.
std::optional<std::pair<uint64_t, uint64_t>> journal_start(const std::string& path) {
  const std::optional<uint64_t> identity = monitor_mac::uuid_hash(path);
  if (!identity) return std::nullopt;
  return std::pair{*identity, live::current_event_id()};
}

}  // namespace

void run_bench(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const WatchRun& watch) {
  const std::string& path = args.at(2);
  out << "Elevated: true\n" << "Scanning " << path << " ...\n";
  out.flush();
  // Only an index that is saved needs where its journal resumes. Taking the id costs a disk flush
  // of the event record, and another when the run gives the rest of its lease back: most of the
  // time of a run over a small folder.
  const bool saving = args.size() >= 4 && args[3] == "save";
  const std::optional<std::pair<uint64_t, uint64_t>> journal = saving ? journal_start(path) : std::nullopt;
  mft::ScanProgress progress;
  const bool portable = args.size() >= 4 && args[3] == "walkstd";
  auto scanned = portable ? walk_portable::scan_path(path, progress) : mft::scan_path(path, progress);
  if (const auto* error = std::get_if<mft::ScanError>(&scanned)) {
    err << "ERROR: " << error->message << "\n";
    return;
  }
  mft::VolumeIndex& index = std::get<mft::VolumeIndex>(scanned);
  if (journal) {
    index.journal = journal;
    index.position = journal->second;
  }
  out << report_line(index);
  print_largest_files(index, out);
  if (args.size() < 4) return;
  if (args[3] == "save") return run_bench_save(index, out, err);
  if (args[3] == "watch") return run_bench_watch(index, out, watch);
  std::string query = args[3];
  for (size_t i = 4; i < args.size(); ++i) query += " " + args[i];
  query::run_bench_query(index, query, out);
}

}  // namespace console

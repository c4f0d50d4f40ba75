/*
 * Runs the console benchmark. The first word picks the bulk or the portable scanner. It prints a
 * summary line and at most five largest files by allocated size. The remaining words then go to a
 * save, to a watch that only reports an error, or to a query over the index.
 */
#include "app/console/bench_mode.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <variant>

#include "app/console/bench_save.h"
#include "core/query/bench_query.h"
#include "core/text/size_text.h"
#include "core/walk/scan_path.h"
#include "core/walk/walk_portable.h"

namespace console {

namespace {

constexpr size_t kLargestShown = 5;

std::string report_line(const mft::VolumeIndex& index) {
  const uint64_t entries = index.files + index.dirs;
  // Elapsed time is floored at 1 ms so the rate never divides by zero. For example, 1000 entries
  // in 0 ms shows as 1000000 entries/sec.
  const double seconds = double(std::max<uint64_t>(index.elapsed_ms, 1)) / 1000.0;
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.0f", double(entries) / seconds);
  return "[" + index.method + "] " + std::to_string(index.files) + " files + " + std::to_string(index.dirs) +
         " dirs, " + text::size_text(index.total_bytes) + " total, in " + std::to_string(index.elapsed_ms) +
         " ms (" + rate + " entries/sec)\n";
}

// "  {:>10}  {}": the size right-aligned in ten columns.
std::string size_line(uint64_t bytes, const std::string& path) {
  std::string size = text::size_text(bytes);
  // Padding is added only when the text is shorter than ten characters. A longer size text pushes
  // the path right and is not cut.
  if (size.size() < 10) size.insert(0, 10 - size.size(), ' ');
  return "  " + size + "  " + path + "\n";
}

void print_largest_files(const mft::VolumeIndex& index, std::ostream& out) {
  std::vector<std::pair<uint64_t, uint64_t>> files;  // (allocated size, frn)
  for (const mft::Entry& e : index.rows)
    if (!e.is_dir) files.emplace_back(e.alloc, e.frn);
  // shown is at most five, so partial_sort orders only that many entries and leaves the rest
  // unsorted. Ties come out in no particular order.
  const size_t shown = std::min(files.size(), kLargestShown);
  std::partial_sort(files.begin(), files.begin() + shown, files.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });
  out << "Largest files:\n";
  for (size_t i = 0; i < shown; ++i) out << size_line(files[i].first, index.path_of_frn(files[i].second));
}

}  // namespace

void run_bench(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string& path = args.at(2);
  out << "Elevated: true\n" << "Scanning " << path << " ...\n";
  // The flush puts the opening lines on screen before a scan that may take long.
  out.flush();
  mft::ScanProgress progress;
  const bool portable = args.size() >= 4 && args[3] == "walkstd";
  auto scanned = portable ? walk_portable::scan_path(path, progress) : mft::scan_path(path, progress);
  if (const auto* error = std::get_if<mft::ScanError>(&scanned)) {
    err << "ERROR: " << error->message << "\n";
    return;
  }
  const mft::VolumeIndex& index = std::get<mft::VolumeIndex>(scanned);
  out << report_line(index);
  print_largest_files(index, out);
  // With only program, flag and path, nothing follows the listing.
  if (args.size() < 4) return;
  if (args[3] == "save") return run_bench_save(index, out, err);
  if (args[3] == "watch") {  // the live watch of the console arrives with the replay
    err << "ERROR: watch is not available yet\n";
    return;
  }
  std::string query = args[3];
  // The remaining words are joined with single spaces into one query: "big" and "files" become
  // "big files".
  for (size_t i = 4; i < args.size(); ++i) query += " " + args[i];
  query::run_bench_query(index, query, out);
}

}  // namespace console

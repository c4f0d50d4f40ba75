/*
 * Parses the query and turns on system rows. It then runs execute once to warm up and once between
 * two steady_clock readings. Finally it prints the match count, the elapsed milliseconds and up to
 * kShownHits rows with their size and full path.
 */
#include "core/query/bench_query.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "core/query/execute.h"
#include "core/query/parse.h"
#include "core/text/size_text.h"

namespace query {

namespace {

constexpr size_t kShownHits = 10;
constexpr size_t kSizeWidth = 10;

// "{:>10}": right-aligned in ten characters; the size text is ASCII.
std::string right_aligned(const std::string& text) {
  // Texts of ten or more characters pass unpadded; "1.2 MB" (6 characters) gets four leading
  // spaces.
  return text.size() >= kSizeWidth ? text : std::string(kSizeWidth - text.size(), ' ') + text;
}

}  // namespace

void run_bench_query(const mft::VolumeIndex& index, const std::string& query_text, std::ostream& out) {
  Spec spec = parse(query_text);
  spec.include_system = true;
  std::vector<uint32_t> warm_up;
  // The warm-up fills its own list, so the timed list starts empty and hits.size() counts only the
  // timed run.
  execute(index, spec, warm_up);

  std::vector<uint32_t> hits;
  const auto start = std::chrono::steady_clock::now();
  execute(index, spec, hits);
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;

  char ms[32];
  std::snprintf(ms, sizeof ms, "%.2f", elapsed.count());
  out << "Search '" << query_text << "': " << hits.size() << " matches in " << ms << " ms\n";
  for (size_t i = 0; i < hits.size() && i < kShownHits; ++i)
    out << "  " << right_aligned(text::size_text(effective_size(index, hits[i], spec.size_on_disk))) << "  "
        << index.full_path(hits[i]) << "\n";
}

}  // namespace query

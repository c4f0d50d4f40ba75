/*
 * Generates a reproducible synthetic file tree as raw rows, finishes it into a volume index, and
 * measures the process's resident memory. One seeded 64-bit Mersenne Twister inside Generator
 * draws every name, size and time, so the order of draws fixes the output: the same seed and row
 * count give the same rows. make_synthetic_raw grows the tree from a list of open folders, filling
 * a randomly chosen one with files and subfolders and then closing it. make_synthetic_index hands
 * that result to mft::finalize, and resident_bytes stands apart from the generator.
 */
#include "synthetic_index.h"

#include <malloc.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/mft/finalize.h"

namespace bench {

namespace {

constexpr std::array<const char*, 48> kWords = {
    "report", "invoice", "budget", "notes", "draft", "final", "photo", "holiday", "project", "src",
    "test", "main", "index", "utils", "config", "data", "backup", "archive", "music", "video",
    "thesis", "chapter", "scan", "receipt", "contract", "meeting", "summary", "design", "logo",
    "build", "release", "module", "service", "client", "server", "model", "view", "controller",
    "readme", "license", "changelog", "schema", "export", "import", "screenshot", "résumé",
    "Überblick", "写真"};
constexpr std::array<const char*, 24> kExtensions = {
    ".txt", ".pdf", ".jpg", ".JPG", ".png", ".docx", ".xlsx", ".cpp", ".h", ".py", ".js", ".ts",
    ".json", ".md", ".html", ".css", ".mp3", ".mp4", ".zip", ".tar.gz", ".rs", ".go", ".java", ""};
constexpr std::array<const char*, 10> kFolderNames = {
    "Documents", "Pictures", "node_modules", "src", ".git", "lib", "assets", "2023", "Downloads", "tests"};

class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}

  std::string file_name() {
    // Cases 0 to 4 each take one eighth; values 5, 6 and 7 all fall to the default, so
    // word-number-extension names make up three eighths.
    switch (pick(8)) {
      case 0: return "IMG_" + std::to_string(1000 + pick(9000)) + (pick(2) ? ".JPG" : ".heic");
      case 1: return word() + "_" + word() + ext();
      case 2: return capitalized(word()) + capitalized(word()) + ext();
      case 3: return word() + "-" + std::to_string(2010 + pick(15)) + "-" + std::to_string(1 + pick(12)) + ext();
      case 4: return "." + word() + (pick(2) ? "rc" : "");
      default: return word() + std::to_string(pick(100)) + ext();
    }
  }

  std::string folder_name() {
    if (pick(4) == 0) return kFolderNames[pick(kFolderNames.size())];
    return pick(3) ? word() : capitalized(word()) + " " + std::to_string(pick(50));
  }

  // Mostly small files, some large ones: 10^(1..9) bytes.
  uint64_t file_size() {
    std::uniform_real_distribution<double> exponent(1.0, 9.0);
    // The exponent is uniform in [1, 9), so sizes are log-uniform and truncated: an exponent of
    // 3.5 gives 3162 bytes.
    return uint64_t(std::pow(10.0, exponent(rng_)));
  }

  int64_t mtime() { return 1'300'000'000'000LL + int64_t(rng_() % 400'000'000'000ULL); }

  // n must not be zero, or the modulo divides by zero.
  size_t pick(size_t n) { return size_t(rng_() % n); }

 private:
  std::string word() { return kWords[pick(kWords.size())]; }
  std::string ext() { return kExtensions[pick(kExtensions.size())]; }
  static std::string capitalized(std::string w) {
    // Subtracting 32 raises only an ASCII lowercase first byte; a word that starts with a
    // multi-byte character is left as it is.
    if (!w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = char(w[0] - 32);
    return w;
  }

  std::mt19937_64 rng_;
};

}  // namespace

mft::RawMap make_synthetic_raw(size_t rows, uint64_t seed) {
  Generator gen(seed);
  mft::RawMap raw;
  raw.reserve(rows, rows * 16);
  uint64_t next = mft::kFirstScanFrn;
  // Folders still open for children, with their depth; a folder takes a dozen files and a few
  // subfolders, so depths grow the way a real tree's do.
  std::vector<std::pair<uint64_t, unsigned>> open = {{mft::kRootFrn, 0}};
  while (raw.size() < rows) {
    const size_t at = gen.pick(open.size());
    const auto [parent, depth] = open[at];
    // 0 to 23 files, a dozen on average.
    const size_t files = gen.pick(24);
    for (size_t i = 0; i < files && raw.size() < rows; ++i) {
      const uint64_t size = gen.file_size();
      // The allocated size rounds up to whole 4096-byte blocks: 5000 gives 8192, 4096 stays 4096.
      raw.add(next++, gen.file_name(), parent, size, (size + 4095) / 4096 * 4096, gen.mtime(), false);
    }
    // Depth 14 or more closes the branch; folders above depth 3 get 1 to 6 subfolders, deeper ones
    // 1 to 3.
    const size_t subfolders = depth >= 14 ? 0 : 1 + gen.pick(depth < 3 ? 6 : 3);
    for (size_t i = 0; i < subfolders && raw.size() < rows; ++i) {
      // next serves as both the row's frn and the open entry's, so it is incremented only
      // afterwards.
      raw.add(next, gen.folder_name(), parent, 0, 0, gen.mtime(), true);
      open.emplace_back(next++, depth + 1);
    }
    // The root is never removed, so open never empties and pick(open.size()) stays valid.
    if (parent != mft::kRootFrn) {  // this folder is done: swap-remove it
      open[at] = open.back();
      open.pop_back();
    }
  }
  return raw;
}

mft::VolumeIndex make_synthetic_index(size_t rows, uint64_t seed) {
  return mft::finalize("/home/bench", make_synthetic_raw(rows, seed), mft::Clock::now(), mft::kMethodWalk, {});
}

size_t resident_bytes() {
  // Freed heap goes back to the system first; the second statm field is resident pages, and a
  // failed read reports 0.
  malloc_trim(0);
  long pages_total = 0, pages_resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
    std::fclose(f);
  }
  return size_t(pages_resident) * size_t(sysconf(_SC_PAGESIZE));
}

}  // namespace bench

// Hashing the files of a folder whose names are not UTF-8, as the pages name them (U+FFFD for
// the bytes that are not), beside the same files under UTF-8 names, in one run.
//
//   build/bench/analysis/bench_spelled_names [files]
//
// Two folders of 5,000 files of 1 KB: one named "chanson N \xe9t\xe9.mp3" (Latin-1, as old
// systems wrote them; each spelling is looked up in its folder's listing), the other "chanson
// N été.mp3" (opened as given). Both are read once before timing, so the figures come from the
// page cache. hash_paths runs over each in turn, five rounds; the medians and their ratio are
// printed (target at most 1.5: a folder is listed once for all its files, not once for each).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text/utf8.h"
#include "bench_timing.h"
#include "features/analysis/dupes/hash_paths.h"

namespace {

using bench_files::Contender;
using bench_files::timing_of;

constexpr int kRounds = 5;

void write_file(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
  ::close(fd);
}

// The files of one folder, named by `name_of(i)`; the paths as the pages send them.
template <typename NameOf>
std::vector<std::string> make_folder(const std::string& folder, size_t files, const NameOf& name_of) {
  if (::mkdir(folder.c_str(), 0700) != 0) std::abort();
  std::vector<std::string> paths;
  for (size_t i = 0; i < files; ++i) {
    const std::string path = folder + "/" + name_of(i);
    write_file(path, std::string(1024, char('a' + i % 26)) + std::to_string(i));
    paths.push_back(text::from_utf8_lossy(path));
  }
  return paths;
}

bool all_hashed(const std::vector<std::string>& paths) {
  for (const dupes::HashAnswer& answer : dupes::hash_paths({.paths = paths}))
    if (answer.hash.empty()) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5000;
  const bench_files::BenchFolder root("seekwell-spelled");
  const std::vector<std::string> latin = make_folder(root.path() / "latin", files, [](size_t i) {
    return "chanson " + std::to_string(i) + " \xe9t\xe9.mp3";
  });
  const std::vector<std::string> utf8 = make_folder(root.path() / "utf8", files, [](size_t i) {
    return "chanson " + std::to_string(i) + " \xc3\xa9t\xc3\xa9.mp3";
  });
  if (!all_hashed(latin) || !all_hashed(utf8)) {
    std::fprintf(stderr, "a file could not be hashed\n");
    return 1;
  }
  Contender spelled{"spelled"}, plain{"utf-8"};
  for (int round = 0; round < kRounds; ++round) {
    spelled.add(timing_of(true, [&] { return all_hashed(latin); }));
    plain.add(timing_of(true, [&] { return all_hashed(utf8); }));
  }
  for (const Contender* c : {&spelled, &plain})
    std::printf("hash_paths of %zu files, names %-8s %8.1f ms wall, %8.1f ms processor (medians of %d)\n", files,
                c->name, c->wall() * 1e3, c->cpu() * 1e3, kRounds);
  std::printf("ratio spelled / utf-8: %.2f wall, %.2f processor (target <= 1.5)\n", spelled.wall() / plain.wall(),
              spelled.cpu() / plain.cpu());
  return 0;
}

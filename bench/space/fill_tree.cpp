// sw_fill_tree DIR BYTES: gives every non-empty regular file below DIR real data blocks by writing
// its first min(size, BYTES) bytes, so that a sparse generated tree (bench/scan/make_tree.cpp)
// takes space on disk and the size columns of du_compare.sh have something to compare. The
// logical sizes and modification times stay as they were.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

size_t g_bytes = 0;
size_t g_filled = 0;

int fill(const char* path, const struct stat* st, int type, FTW*) {
  if (type != FTW_F || !S_ISREG(st->st_mode) || st->st_size == 0) return 0;
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  const std::string data(std::min<size_t>(size_t(st->st_size), g_bytes), 'x');
  const bool ok = ::pwrite(fd, data.data(), data.size(), 0) == ssize_t(data.size());
  const timespec times[2] = {st->st_atim, st->st_mtim};
  ::futimens(fd, times);
  ::close(fd);
  g_filled += ok;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sw_fill_tree DIR BYTES\n");
    return 2;
  }
  g_bytes = std::strtoull(argv[2], nullptr, 10);
  if (::nftw(argv[1], fill, 64, FTW_PHYS) != 0) {
    std::perror("nftw");
    return 1;
  }
  std::printf("%zu files filled below %s\n", g_filled, argv[1]);
  return 0;
}

#include "system_binaries.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace bench {

namespace {

namespace fs = std::filesystem;

bool is_elf(const fs::path& path) {
  char magic[4] = {};
  std::ifstream(path, std::ios::binary).read(magic, sizeof magic);
  return std::string_view(magic, sizeof magic) == "\x7f" "ELF";
}

}  // namespace

std::vector<BinaryFile> system_binaries(uint64_t up_to) {
  std::vector<fs::path> paths;
  for (const char* top : {"/usr/lib", "/usr/bin"}) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec), end;
         it != end; it.increment(ec)) {
      std::error_code size_ec;
      if (!it->is_regular_file(size_ec) || it->is_symlink(size_ec)) continue;
      const uint64_t size = it->file_size(size_ec);
      if (!size_ec && size >= (64 << 10) && size <= (uint64_t(100) << 20)) paths.push_back(it->path());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<BinaryFile> found;
  uint64_t bytes = 0;
  for (const fs::path& path : paths) {
    if (bytes >= up_to) break;
    if (!is_elf(path)) continue;
    found.push_back({path.string(), uint64_t(fs::file_size(path))});
    bytes += found.back().size;
  }
  return found;
}

}  // namespace bench

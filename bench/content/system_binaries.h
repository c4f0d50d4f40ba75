// The system's own programs and libraries as a content benchmark's binary set: ELF files of
// 64 KiB to 100 MiB under /usr/lib and /usr/bin, in path order, until they sum to a given size.
// The same files on every run of one machine, read in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct BinaryFile {
  std::string path;
  uint64_t size = 0;
};

inline constexpr uint64_t kBinaryBytes = uint64_t(671) << 20;

std::vector<BinaryFile> system_binaries(uint64_t up_to = kBinaryBytes);

}  // namespace bench

// A cap on the test process's address space, for death tests of what happens when an
// allocation finds no room: run it inside the death test's child, never in the test process.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace testing_support {

// Caps this process's address space a little (`headroom_mib`) above what it maps now.
inline void leave_little_memory(uint64_t headroom_mib = 32) {
  std::ifstream status("/proc/self/status");
  uint64_t mapped_kib = 0;
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmSize:")) mapped_kib = std::stoull(line.substr(7));
  const rlim_t cap = rlim_t(mapped_kib + headroom_mib * 1024) * 1024;
  const rlimit limit{cap, cap};
  ::setrlimit(RLIMIT_AS, &limit);
}

}  // namespace testing_support

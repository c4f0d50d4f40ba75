// How much memory this process may take, and the share of it that the content search's helpers
// and extractions get together (memory_budget.h).
//
// The machine's physical memory is one bound; the process's own limits are others: its address
// space and data segment (RLIMIT_AS, RLIMIT_DATA, which the program's own text buffers count
// against) and the memory controller of its cgroup, which every process of the cgroup shares,
// helpers included: memory.max and memory.high on cgroup v2, memory.limit_in_bytes and
// memory.soft_limit_in_bytes on v1. A cgroup's limit holds for everything below it, so the
// smallest limit on the way from the process's cgroup up to the root of the hierarchy counts.
// The share is a quarter of the smallest of these bounds and never more than 4 GiB: enough for a
// few helpers at their largest, and far from what makes a machine swap or its kernel choose a
// program to kill.
//
// Reading never fails: a limit that cannot be read is no limit, and a physical memory that
// cannot be read counts as 4 GiB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace memory_budget {

struct MemoryLimits {
  uint64_t physical = 0;
  std::optional<uint64_t> address_space;  // RLIMIT_AS
  std::optional<uint64_t> data;           // RLIMIT_DATA
  std::optional<uint64_t> cgroup;         // the smallest cgroup limit (max or high)
};

// Where the cgroup limits are read (tests give a tree of their own).
struct CgroupSources {
  std::string own_cgroups = "/proc/self/cgroup";
  std::string hierarchy_root = "/sys/fs/cgroup";
};

// The smallest cgroup memory limit of the process whose /proc/<pid>/cgroup text is at
// `own_cgroups`, on v2 and v1 hierarchies alike; none when no limit is set or readable.
std::optional<uint64_t> cgroup_memory_limit(const CgroupSources& from = {});

// The limits of this process and machine.
MemoryLimits read_memory_limits(const CgroupSources& from = {});

// The share of memory that the content search's helpers and extractions draw from together.
uint64_t budget_bytes(const MemoryLimits& limits);

}  // namespace memory_budget

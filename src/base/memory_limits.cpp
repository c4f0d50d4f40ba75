#include "base/memory_limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "base/path/path_rules.h"
#include "base/regular_file.h"

namespace memory_budget {

namespace {

constexpr uint64_t kMostBudget = uint64_t(4) << 30;
constexpr uint64_t kShareDivisor = 4;
// What a machine whose memory cannot be read is taken to have.
constexpr uint64_t kUnknownPhysical = uint64_t(4) << 30;
// Far more than any of the small files read here.
constexpr uint64_t kMostFileBytes = 64 * 1024;

std::optional<std::string> read_small(const std::string& path) {
  const std::optional<platform::RegularFile> file = platform::RegularFile::open(path);
  std::string text;
  if (!file || !platform::read_from_start(file->fd(), 4096, kMostFileBytes, text)) return std::nullopt;
  return text;
}

// A limit file's number; none for "max", an empty file or anything else.
std::optional<uint64_t> limit_in(const std::string& path) {
  const std::optional<std::string> text = read_small(path);
  if (!text) return std::nullopt;
  const std::string_view value = std::string_view(*text).substr(0, text->find('\n'));
  uint64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size() || value.empty()) return std::nullopt;
  return number;
}

void keep_smaller(std::optional<uint64_t>& smallest, std::optional<uint64_t> limit) {
  if (limit && (!smallest || *limit < *smallest)) smallest = limit;
}

// The smallest of the named files' limits in the cgroup's folder below `mount` and in each folder
// above it, up to the mount itself. Folders that are not there give nothing: a cgroup path that
// the mount does not show (another cgroup namespace) still reaches the mount's own folder.
std::optional<uint64_t> smallest_on_the_way(const std::string& mount, std::string_view cgroup,
                                            std::initializer_list<std::string_view> files) {
  std::optional<uint64_t> smallest;
  const std::string below = paths::normal(cgroup);
  std::string folder = below == "/" ? mount : paths::joined(mount, std::string_view(below).substr(1));
  for (;;) {
    for (const std::string_view file : files) keep_smaller(smallest, limit_in(paths::joined(folder, file)));
    if (!paths::is_inside(folder, mount)) return smallest;
    folder = std::string(paths::parent_of(folder));
  }
}

struct CgroupLine {
  std::string_view controllers;
  std::string_view path;
};

// "hierarchy-id:controllers:path"; none for a line of another shape.
std::optional<CgroupLine> parse_line(std::string_view line) {
  const size_t first = line.find(':');
  const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
  if (second == std::string_view::npos || !line.substr(second + 1).starts_with('/')) return std::nullopt;
  return CgroupLine{line.substr(first + 1, second - first - 1), line.substr(second + 1)};
}

bool lists_memory(std::string_view controllers) {
  while (!controllers.empty()) {
    const size_t comma = controllers.find(',');
    if (controllers.substr(0, comma) == "memory") return true;
    if (comma == std::string_view::npos) return false;
    controllers.remove_prefix(comma + 1);
  }
  return false;
}

std::optional<uint64_t> line_limit(const CgroupLine& line, const std::string& root) {
  std::optional<uint64_t> smallest;
  if (line.controllers.empty()) {  // v2: the unified hierarchy, at the root or, beside v1, below it
    for (const std::string& mount : {root, paths::joined(root, "unified")})
      keep_smaller(smallest, smallest_on_the_way(mount, line.path, {"memory.max", "memory.high"}));
  } else if (lists_memory(line.controllers)) {
    keep_smaller(smallest, smallest_on_the_way(paths::joined(root, "memory"), line.path,
                                               {"memory.limit_in_bytes", "memory.soft_limit_in_bytes"}));
  }
  return smallest;
}

std::optional<uint64_t> resource_limit(int resource) {
  rlimit value{};
  if (::getrlimit(resource, &value) != 0 || value.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return uint64_t(value.rlim_cur);
}

uint64_t physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : kUnknownPhysical;
}

}  // namespace

std::optional<uint64_t> cgroup_memory_limit(const CgroupSources& from) {
  const std::optional<std::string> text = read_small(from.own_cgroups);
  if (!text) return std::nullopt;
  std::optional<uint64_t> smallest;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    if (const std::optional<CgroupLine> line = parse_line(rest.substr(0, end)))
      keep_smaller(smallest, line_limit(*line, from.hierarchy_root));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return smallest;
}

MemoryLimits read_memory_limits(const CgroupSources& from) {
  return {physical_memory(), resource_limit(RLIMIT_AS), resource_limit(RLIMIT_DATA), cgroup_memory_limit(from)};
}

uint64_t budget_bytes(const MemoryLimits& limits) {
  uint64_t smallest = limits.physical;
  for (const std::optional<uint64_t>& limit : {limits.address_space, limits.data, limits.cgroup})
    if (limit) smallest = std::min(smallest, *limit);
  return std::min(kMostBudget, smallest / kShareDivisor);
}

}  // namespace memory_budget

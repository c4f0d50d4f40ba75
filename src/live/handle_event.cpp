#include "live/handle_event.h"

#include <algorithm>

#include "base/coverage.h"
#include "core/text/ascii.h"
#include "live/diff_dir.h"
#include "live/index_paths.h"

namespace monitor_mac {

namespace {

// The live folder named `component` among the children of `parent`: exact name first, then the
// first row in list order that matches ignoring ASCII case.
std::optional<uint64_t> child_folder(const mft::VolumeIndex& index, const DiffState& state, uint64_t parent,
                                     std::string_view component) {
  if (component.empty()) return std::nullopt;
  std::optional<uint64_t> folded;
  for (uint32_t row : state.children.of(parent)) {
    const mft::Entry& e = index.rows[row];
    if (e.deleted || e.parent != parent) continue;
    const std::string_view name = index.name(e);
    if (name == component) return e.frn;
    if (!folded && text::ascii_iequals(name, component)) folded = e.frn;
  }
  return folded;
}

// Components are split at "/" only: on Linux "\\" is an ordinary byte of a name.
std::optional<uint64_t> find_folder(const mft::VolumeIndex& index, const DiffState& state, std::string_view rest) {
  uint64_t current = mft::kRootFrn;
  for (size_t start = 0; start <= rest.size();) {
    const size_t end = std::min(rest.find('/', start), rest.size());
    const std::optional<uint64_t> child = child_folder(index, state, current, rest.substr(start, end - start));
    if (!child) return std::nullopt;
    current = *child;
    start = end + 1;
  }
  const mft::Entry* e = index.find(current);
  if (!e || !e->is_dir) return std::nullopt;
  return current;
}

bool holds_over_a_fifth(const mft::VolumeIndex& index, uint64_t frn) {
  const uint64_t* sum = index.dir_sizes.find(frn);
  return sum && *sum > index.total_bytes / 5;
}

}  // namespace

EventOutcome handle_event(mft::VolumeIndex& index, DiffState& state, std::string_view path, uint32_t flags,
                          PendingDirs& pending, const ChangeSink& sink) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (in_system_area(index.root, path)) return {};
  const std::optional<std::string_view> rest = rest_below_root(index.root, path);
  if (!rest) return {};

  const bool deep = (flags & live::kMustScanSubDirs) != 0;
  uint64_t frn = mft::kRootFrn;
  if (!rest->empty()) {
    const std::optional<uint64_t> found = find_folder(index, state, *rest);
    if (!found) return {};
    frn = *found;
  }
  if (deep && (frn == mft::kRootFrn || holds_over_a_fifth(index, frn)) && !platform::under_cloud_provider(path))
    return {0, true};
  return {diff_dir(index, state, path, frn, deep, pending, sink), false};
}

uint64_t diff_pending(mft::VolumeIndex& index, DiffState& state, PendingDirs& pending, const ChangeSink& sink) {
  uint64_t changes = 0;
  while (!pending.empty()) {
    const PendingDir dir = std::move(pending.back());
    pending.pop_back();
    changes += diff_dir(index, state, dir.path, dir.frn, true, pending, sink);
  }
  return changes;
}

}  // namespace monitor_mac

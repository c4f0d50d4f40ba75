#include "live/handle_event.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/coverage.h"
#include "base/text/ascii.h"
#include "live/diff_dir.h"
#include "live/disk_names.h"
#include "live/index_paths.h"

namespace monitor_mac {

namespace {

// The live folders named `component` among the children of `parent`, appended to `out`: a row
// with exactly the component's name - every such row when the name is a lossy spelling, which
// several folders may share - else the first row in list order that matches ignoring ASCII case.
void child_folders(const mft::VolumeIndex& index, const DiffState& state, uint64_t parent,
                   std::string_view component, std::vector<uint64_t>& out) {
  if (component.empty()) return;
  const bool shared = may_be_lossy(component);
  const size_t before = out.size();
  std::optional<uint64_t> folded;
  for (uint32_t row : state.children.of(parent)) {
    const mft::Entry& e = index.rows[row];
    if (e.deleted || e.parent != parent) continue;
    const std::string_view name = index.name(e);
    if (name == component) {
      out.push_back(e.frn);
      if (!shared) return;
    } else if (!folded && text::ascii_iequals(name, component)) {
      folded = e.frn;
    }
  }
  if (out.size() == before && folded) out.push_back(*folded);
}

// A folder to diff for an event: the folder it names, or (`learn`) the one holding several
// folders that the path's lossy spelling may name, whose names on disk were never learned.
struct Target {
  uint64_t frn;
  std::string_view path;
  bool learn = false;
};

// The folders that the event path names below the root (`rest`, a part of `path`): usually one.
// A lossy spelling shared by several folders names each of them, and each is diffed, since the
// path cannot say which changed. Where their names on disk are not known yet (rows of a scan),
// the folder holding them is diffed instead: its listing learns which is which and has each of
// them read whole (diff_dir.h). Components are split at "/" only: on Linux "\\" is an ordinary
// byte of a name.
std::vector<Target> find_folders(const mft::VolumeIndex& index, const DiffState& state, std::string_view path,
                                 std::string_view rest) {
  const size_t rest_at = size_t(rest.data() - path.data());
  std::string_view root_path = path.substr(0, rest_at);
  while (root_path.size() > 1 && root_path.back() == '/') root_path.remove_suffix(1);
  std::vector<Target> current{{mft::kRootFrn, root_path}}, next, found;
  std::vector<uint64_t> kids;
  for (size_t start = 0; start <= rest.size() && !current.empty();) {
    const size_t end = std::min(rest.find('/', start), rest.size());
    const std::string_view component = rest.substr(start, end - start);
    next.clear();
    for (const Target& t : current) {
      kids.clear();
      child_folders(index, state, t.frn, component, kids);
      const bool known = std::all_of(kids.begin(), kids.end(), [&](uint64_t k) { return knows_disk_name(state, k); });
      if (kids.size() > 1 && !known) {
        found.push_back({t.frn, t.path, true});
        continue;
      }
      for (uint64_t k : kids) next.push_back({k, path.substr(0, rest_at + end)});
    }
    current.swap(next);
    start = end + 1;
  }
  for (const Target& t : current) {
    const mft::Entry* e = index.find(t.frn);
    if (e && e->is_dir) found.push_back(t);
  }
  return found;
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
  const std::vector<Target> targets =
      rest->empty() ? std::vector<Target>{{mft::kRootFrn, path}} : find_folders(index, state, path, *rest);
  const auto too_large = [&](const Target& t) {
    return !t.learn && (t.frn == mft::kRootFrn || holds_over_a_fifth(index, t.frn));
  };
  if (deep && std::any_of(targets.begin(), targets.end(), too_large) && !platform::under_cloud_provider(path))
    return {0, true};
  // A folder moved in that this batch added already was read whole then.
  const bool moved_in = (flags & live::kMovedIn) != 0;
  EventOutcome out;
  for (const Target& t : targets) {
    const bool whole = deep || (moved_in && t.frn < state.batch_from_frn);
    out.changes += diff_dir(index, state, t.path, t.frn, whole && !t.learn, pending, sink);
  }
  return out;
}

std::vector<const live::Event*> apply_order(const std::vector<live::Event>& batch) {
  std::vector<const live::Event*> order;
  order.reserve(batch.size());
  for (const live::Event& e : batch)
    if (!(e.flags & live::kMovedIn)) order.push_back(&e);
  for (const live::Event& e : batch)
    if (e.flags & live::kMovedIn) order.push_back(&e);
  return order;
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

#include "live/handle_event.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/coverage.h"
#include "base/path/exact_first.h"
#include "base/path/path_rules.h"
#include "live/diff_dir.h"
#include "live/disk_names.h"
#include "live/index_paths.h"

namespace monitor_mac {

namespace {

// The live folders named `component` among the children of `parent`, appended to `out`: the
// rows with exactly the component's name - every such row when the name is a lossy spelling,
// which several folders may share, else the first - and only when there is none, the one row
// whose name matches in lower case; two such rows leave the choice open, and none is taken.
void child_folders(const mft::VolumeIndex& index, const DiffState& state, uint64_t parent,
                   std::string_view component, std::vector<uint64_t>& out) {
  const bool shared = may_be_lossy(component);
  const size_t before = out.size();
  const auto live_children = [&](auto visit) {
    for (uint32_t row : state.children.of(parent)) {
      const mft::Entry& e = index.rows[row];
      if (!e.deleted && e.parent == parent && !visit(e)) return;
    }
  };
  live_children([&](const mft::Entry& e) {
    if (index.name(e) != component) return true;
    out.push_back(e.frn);
    return shared;
  });
  if (out.size() > before) return;
  paths::ExactFirst folded;
  live_children([&](const mft::Entry& e) {
    folded.offer(e.frn, paths::match_name(index.name(e), component));
    return true;
  });
  if (const std::optional<size_t> frn = folded.chosen()) out.push_back(*frn);
}

// A folder to diff for an event: the folder it names, or (`learn`) the one holding several
// folders that the path's lossy spelling may name, whose names on disk were never learned.
struct Target {
  uint64_t frn;
  std::string_view path;
  bool learn = false;
};

// The folders that the event path names in the index (`place`, parts of `path`): usually one.
// A lossy spelling shared by several folders names each of them, and each is diffed, since the
// path cannot say which changed. Where their names on disk are not known yet (rows of a scan),
// the folder holding them is diffed instead: its listing learns which is which and has each of
// them read whole (diff_dir.h).
std::vector<Target> find_folders(const mft::VolumeIndex& index, const DiffState& state, std::string_view path,
                                 const paths::Below& place) {
  std::vector<Target> current{{mft::kRootFrn, place.at}}, next, found;
  std::vector<uint64_t> kids;
  paths::for_each_component(place.rest, [&](std::string_view component) {
    const std::string_view so_far = path.substr(0, size_t(component.data() + component.size() - path.data()));
    next.clear();
    for (const Target& t : current) {
      kids.clear();
      child_folders(index, state, t.frn, component, kids);
      const bool known = std::all_of(kids.begin(), kids.end(), [&](uint64_t k) { return knows_disk_name(state, k); });
      if (kids.size() > 1 && !known) {
        found.push_back({t.frn, t.path, true});
        continue;
      }
      for (uint64_t k : kids) next.push_back({k, so_far});
    }
    current.swap(next);
  });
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
  std::string respelled;
  if (!paths::is_normal(path)) path = respelled = paths::normal(path);
  const std::optional<paths::Below> place = place_in_index(index.root, path);
  if (!place) return {};

  const bool deep = (flags & live::kMustScanSubDirs) != 0;
  const std::vector<Target> targets = place->rest.empty() ? std::vector<Target>{{mft::kRootFrn, place->at}}
                                                          : find_folders(index, state, path, *place);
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

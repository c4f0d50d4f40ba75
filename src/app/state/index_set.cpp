#include "app/state/index_set.h"

#include <mutex>
#include <algorithm>
#include <optional>

#include "base/coverage.h"
#include "app/reply/json.h"
#include "base/settings.h"
#include "base/stderr_log.h"
#include "app/state/location_match.h"
#include "core/mft/flags.h"
#include "core/persist/persist.h"

namespace state {

namespace {

// The roots installed now, for the questions asked before `indexes` is taken.
std::vector<std::string> installed_roots(AppState& state) {
  std::vector<std::string> roots;
  auto indexes = state.indexes.lock();
  roots.reserve(indexes->size());
  for (const auto& [vol, index] : *indexes) roots.push_back(index.root);
  return roots;
}

// Takes every installed index that the new root covers out of the map.
AbsorbedList take_covered(AppState::IndexMap& indexes, LocationMatch& match, std::vector<mft::VolumeIndex>& taken) {
  AbsorbedList absorbed;
  for (auto it = indexes.begin(); it != indexes.end();) {
    if (!match.covers(it->second.root)) {
      ++it;
      continue;
    }
    absorbed.push_back({it->first, it->second.root});
    taken.push_back(std::move(it->second));
    it = indexes.erase(it);
  }
  return absorbed;
}

// The id of the installed index of the same location: an exact root first, else one that differs
// only in case and names the same folder.
std::optional<uint32_t> id_of_location(const AppState::IndexMap& indexes, LocationMatch& match) {
  for (const auto& [vol, index] : indexes)
    if (index.root == match.root()) return vol;
  for (const auto& [vol, index] : indexes)
    if (match.same(index.root)) return vol;
  return std::nullopt;
}

// Serialises install_checked with its follow-up. Taken with no state lock held, and no state
// lock is ever held while waiting for it, so it stands before `indexes` in the lock order.
std::mutex& checked_installs() {
  static std::mutex m;
  return m;
}

struct InstalledRoot {
  std::string root;
  bool restored;
};

// The installed roots, looked at with no lock held while checked installs cannot add any.
std::vector<InstalledRoot> installed_set(AppState& state) {
  std::vector<InstalledRoot> set;
  auto indexes = state.indexes.lock();
  set.reserve(indexes->size());
  for (const auto& [vol, index] : *indexes) set.push_back({index.root, index.restored});
  return set;
}

// Why the set as it is refuses the index.
CheckedInstallation refusal(const std::vector<InstalledRoot>& set, const mft::VolumeIndex& index,
                            Installing installing) {
  if (installing == Installing::kOverItsLocation &&
      std::none_of(set.begin(), set.end(),
                   [&](const InstalledRoot& installed) { return platform::same_location(installed.root, index.root); }))
    return {Refusal::kForgotten, {}, {}};
  for (const InstalledRoot& installed : set)
    if (platform::index_covers(installed.root, index.root)) return {Refusal::kCovered, installed.root, {}};
  if (index.restored)
    for (const InstalledRoot& installed : set)
      if (!installed.restored && platform::same_location(installed.root, index.root))
        return {Refusal::kScannedInstalled, {}, {}};
  return {};
}

}  // namespace

void clear_results(AppState& state) { replace_results(*state.results.lock(), {}); }

uint64_t replace_results(StoredResults& stored, ResultSet refs) {
  stored.refs = std::move(refs);
  if (stored.narrowing) stored.narrowing->store(true);
  stored.narrowing.reset();
  return ++stored.version;
}

Installation install_index(AppState& state, mft::VolumeIndex index) {
  LocationMatch match(index.root);
  match.prepare(installed_roots(state));

  Installation done;
  std::vector<mft::VolumeIndex> dropped;  // freed with no lock held: large indexes take a while
  done.absorbed = take_covered(*state.indexes.lock(), match, dropped);

  for (const Absorbed& gone : done.absorbed) {
    stop_monitor(state, gone.vol);
    persist::delete_cache(gone.root);
    stderr_log::root_line(gone.root, "absorbed into " + index.root + " (index + cache removed)");
  }

  mft::VolumeIndex replaced;  // likewise
  auto indexes = state.indexes.lock();
  const std::optional<uint32_t> same = id_of_location(*indexes, match);
  done.vol = same ? *same : state.next_vol.fetch_add(1);
  stop_monitor(state, done.vol);
  clear_results(state);
  mft::VolumeIndex& slot = (*indexes)[done.vol];
  replaced = std::move(slot);
  slot = std::move(index);
  slot.note_change();
  indexes.unlock();
  return done;
}

CheckedInstallation install_checked(AppState& state, mft::VolumeIndex index,
                                    const std::function<void(uint32_t vol)>& follow_up, Installing installing) {
  std::lock_guard one_at_a_time(checked_installs());
  CheckedInstallation checked = refusal(installed_set(state), index, installing);
  if (checked.refused != Refusal::kNone) return checked;
  checked.installation = install_index(state, std::move(index));
  follow_up(checked.installation.vol);
  return checked;
}

std::optional<mft::VolumeIndex> take_out_index(AppState& state, uint32_t vol) {
  std::lock_guard one_at_a_time(checked_installs());
  auto node = state.indexes.lock()->extract(vol);
  if (!node) return std::nullopt;
  return std::move(node.mapped());
}

void emit_absorbed(const App& app, const AbsorbedList& absorbed) {
  for (const Absorbed& gone : absorbed) {
    std::string payload;
    reply::Object object(payload);
    object.field("root", gone.root).field("vol", gone.vol);
    object.close();
    app.events.emit("index-removed", std::move(payload));
  }
}

void stop_monitor(AppState& state, uint32_t vol) {
  if (auto flag = state.monitors.lock()->extract(vol)) flag.mapped()->store(true);
  if (auto loop = state.run_loops.lock()->extract(vol)) loop.mapped().loop.stop();
}

void stop_all_monitors(AppState& state) {
  std::vector<uint32_t> followed;
  for (const auto& [vol, flag] : *state.monitors.lock()) followed.push_back(vol);
  for (uint32_t vol : followed) stop_monitor(state, vol);
}

settings::SaveError update_excludes(AppState& state, std::vector<std::string> excludes) {
  // Saves after releasing the settings lock. A failed save leaves the list in effect all the same.
  settings::SaveError unsaved = settings::set_excludes(std::move(excludes));
  auto indexes = state.indexes.lock();
  for (auto& [vol, index] : *indexes) mft::apply_flags(index, mft::resolve_excluded_frns(index));
  clear_results(state);
  return unsaved;
}

}  // namespace state

/*
 * Works out store labels with a small per-folder state machine. enter_folder moves a state down
 * one folder, file_label ends the walk at a file, and store_label runs the whole walk over a path.
 * RowLabels runs the same walk over index rows. It starts from the index root's state and
 * remembers the state of each folder it climbs through, so each folder is worked out once. It
 * skips that memo entirely when one parallel scan finds no folder named like a store.
 */
#include "features/analysis/dupes/store_label.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/path/path_rules.h"
#include "base/text/ascii.h"
#include "core/util/parallel_for.h"

namespace dupes {

namespace {

using Kind = LabelState::Kind;

constexpr std::string_view kOrphan = "<orphan>";  // what path_of_frn writes where a chain breaks
constexpr size_t kScanChunk = size_t(1) << 16;
constexpr unsigned kMaxScanThreads = 8;

// The store that a component names, other than Steam's.
StoreLabel store_folder(std::string_view name) {
  if (text::ascii_iequals(name, "gog galaxy")) return "GOG Galaxy";
  if (text::ascii_iequals(name, "epic games")) return "Epic Games";
  if (text::ascii_iequals(name, "windowsapps")) return "Microsoft Store";
  return std::nullopt;
}

bool is_steamapps(std::string_view name) { return text::ascii_iequals(name, "steamapps"); }

LabelState decided(std::string label) { return {Kind::kDecided, std::move(label)}; }

bool is_store_folder(std::string_view name) { return is_steamapps(name) || store_folder(name).has_value(); }

// Whether a live folder of the index is named like a store folder.
bool has_store_folder(const mft::VolumeIndex& index) {
  std::atomic<bool> found{false};
  const size_t rows = index.rows.size();
  // The chunk count is rounded up: 150000 rows give 3 chunks of at most 65536 rows.
  util::parallel_for((rows + kScanChunk - 1) / kScanChunk, util::worker_count(kMaxScanThreads), [&](size_t chunk) {
    const size_t end = std::min(rows, (chunk + 1) * kScanChunk);
    // Once any chunk finds a match, the others stop early; one bool needs no stronger ordering.
    for (size_t row = chunk * kScanChunk; row < end && !found.load(std::memory_order_relaxed); ++row) {
      const mft::Entry& e = index.rows[row];
      // The store folder names are 9 to 11 bytes long, so this length test skips most names before
      // any comparison.
      if (e.is_dir && !e.deleted && e.name_len >= 9 && e.name_len <= 11 && is_store_folder(index.name(e)))
        found.store(true, std::memory_order_relaxed);
    }
  });
  return found;
}

}  // namespace

LabelState enter_folder(const LabelState& state, std::string_view name) {
  switch (state.kind) {
    case Kind::kNone:
      if (is_steamapps(name)) return {Kind::kSteam, {}};
      if (StoreLabel label = store_folder(name)) return decided(std::move(*label));
      return state;
    // For example, steamapps/common/Foo/bin goes kSteam, kSteamCommon, kSteamGame "Foo", then
    // decided "Steam · Foo".
    case Kind::kSteam:
      if (text::ascii_iequals(name, "common")) return {Kind::kSteamCommon, {}};
      // Any folder other than "common" right after steamapps settles the label as plain Steam.
      return decided("Steam");
    case Kind::kSteamCommon:
      return {Kind::kSteamGame, std::string(name)};
    case Kind::kSteamGame:
      return decided("Steam · " + state.text);
    case Kind::kDecided:
      return state;
  }
  return state;
}

StoreLabel file_label(const LabelState& state, std::string_view name) {
  switch (state.kind) {
    case Kind::kNone:
      // A file can itself be named like a store folder. It then gets that store's label, with
      // steamapps giving plain Steam.
      return is_steamapps(name) ? StoreLabel("Steam") : store_folder(name);
    case Kind::kSteam:
    case Kind::kSteamCommon:
      return "Steam";
    case Kind::kSteamGame:
      // A file lying directly in the game folder already carries the game's name.
      return "Steam · " + state.text;
    case Kind::kDecided:
      return state.text;
  }
  return std::nullopt;
}

StoreLabel store_label(std::span<const std::string_view> components) {
  // An empty path has no file, so it has no label.
  if (components.empty()) return std::nullopt;
  LabelState state;
  // Every component but the last is walked as a folder.
  for (std::string_view folder : components.first(components.size() - 1)) state = enter_folder(state, folder);
  return file_label(state, components.back());
}

StoreLabel store_label(std::string_view path) {
  const std::vector<std::string_view> parts = paths::components(path);
  return store_label(parts);
}

RowLabels::RowLabels(const mft::VolumeIndex& index) : index_(index), any_store_folder_(has_store_folder(index)) {
  // The root path's own components are walked once, so a root that lies inside a store folder
  // labels every row.
  for (std::string_view part : paths::components(index.root)) root_ = enter_folder(root_, part);
}

StoreLabel RowLabels::of_row(uint32_t row) {
  const mft::Entry& entry = index_.rows[row];
  // With no store folder, only the file's own name can give a label. Skipping of_folder here keeps
  // folders_ untouched, which is why concurrent calls are allowed.
  if (reads_only()) return file_label(root_, index_.name(entry));
  return file_label(of_folder(entry.parent), index_.name(entry));
}

const LabelState& RowLabels::of_folder(uint64_t folder_frn) {
  if (folder_frn == mft::kRootFrn) return root_;
  if (auto known = folders_.find(folder_frn); known != folders_.end()) return known->second;

  // Climb to the nearest folder whose state is known (the root's always is), then work the
  // states out downwards. A chain that breaks starts below an "<orphan>" name, as its path does;
  // one that loops is cut after kMaxClimb folders.
  std::vector<uint64_t> climbed;
  LabelState state = root_;
  for (uint64_t cur = folder_frn; climbed.size() < mft::kMaxClimb;) {
    const mft::Entry* e = index_.find(cur);
    if (!e) {
      // A missing entry restarts from the root's state below "<orphan>". That name matches no
      // store, so it only changes a state that is already inside steamapps.
      state = enter_folder(root_, kOrphan);
      break;
    }
    climbed.push_back(cur);
    // A parent at the root means the root's state is the starting point.
    if (e->parent == mft::kRootFrn) break;
    if (auto known = folders_.find(e->parent); known != folders_.end()) {
      state = known->second;
      break;
    }
    cur = e->parent;
  }
  for (auto it = climbed.rbegin(); it != climbed.rend(); ++it) {
    // Every frn in climbed was found during the climb, so this find cannot return null.
    state = enter_folder(state, index_.name(*index_.find(*it)));
    folders_.emplace(*it, state);
  }
  // climbed is empty only when the first lookup failed. The folder itself is then remembered with
  // the orphan state.
  if (climbed.empty()) return folders_.emplace(folder_frn, state).first->second;
  // References to unordered_map elements stay valid across later inserts, so this reference
  // outlives further lookups.
  return folders_.at(folder_frn);
}

}  // namespace dupes

#include "features/files/delete_paths.h"

#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

#include "features/files/own_folders.h"
#include "features/files/path_removal.h"
#include "features/files/trash_target.h"
#include "features/scan/index_commands.h"
#include "app/state/index_set.h"
#include "base/path/path_rules.h"
#include "base/platform.h"
#include "core/util/parallel_for.h"

namespace files {

namespace {

constexpr unsigned kMaxThreads = 8;  // for recounting the indexes and resolving the paths

std::string not_moved_text(const std::string& reason) { return "could not move to Trash: " + reason; }

// A path that went already, or lies inside a folder that went, went with it: asking again would
// fail for a file that is already in the Trash. Looked up folder by folder up from the target, so
// a batch of many files costs no comparison of each with every one before it.
using Went = PathSet;
bool went_with(const Went& went, const std::string& target) { return at_or_below_one_of(went, target); }

// Nothing, not even a dangling link, is at the resolved path.
bool nothing_there(const std::string& target) {
  std::error_code error;
  return std::filesystem::symlink_status(target, error).type() == std::filesystem::file_type::not_found;
}

enum class Fate { kLeft, kMoved, kGone, kHeld };

struct Progress {
  std::vector<Fate> fates;                 // of every path; kLeft after a failure
  std::vector<std::string> reasons;        // of every path held back
  std::vector<bool> unrecorded;            // of every path moved without a restore record
  std::optional<std::string> failure;

  bool done(size_t i) const { return fates[i] == Fate::kMoved || fates[i] == Fate::kGone; }
};

std::string unrecorded_text(const std::string& path, const std::string& fault) {
  return "the restore record of " + path + " " + fault;
}

// What the item's check found of it, for the refusal; none when it was not looked at.
std::optional<OwnFolders::KnownWay> known_way(const BatchGuard& guard) {
  const std::optional<BatchGuard::CheckedItem>& checked = guard.checked();
  if (!checked) return std::nullopt;
  return OwnFolders::KnownWay{checked->self, checked->folders};
}

// Moves the targets in order, each checked first, until one does not go and is still there, or
// one goes without its restore record (the disk that holds the records is full, most likely:
// every later item would lose its place too), or without the record that tells the other
// processes of the data folder what went (a full disk there: their checks would not know it).
// An empty target is gone already.
Progress move_in_order(std::span<const std::string> paths, const std::vector<std::string>& targets, Trash& trash,
                       BatchGuard& guard, const OwnFolders& own) {
  const size_t n = targets.size();
  Progress progress{std::vector<Fate>(n, Fate::kLeft), std::vector<std::string>(n), std::vector<bool>(n), {}};
  Went went;
  for (size_t i = 0; i < n; ++i) {
    const std::string& target = targets[i];
    if (target.empty()) {
      progress.fates[i] = Fate::kGone;
      continue;
    }
    if (went_with(went, target)) {
      progress.fates[i] = Fate::kMoved;
      continue;
    }
    // The item's own check first: the refusal of the Trash's and the data folder's own folders
    // takes the identities that check has just found, and its reason comes first.
    std::optional<std::string> held = guard.hold(i);
    const std::optional<OwnFolders::KnownWay> known = known_way(guard);
    std::optional<std::string> reason = own.refusal(paths[i], target, known ? &*known : nullptr);
    if (!reason) reason = std::move(held);
    if (reason) {
      progress.fates[i] = Fate::kHeld;
      progress.reasons[i] = std::move(*reason);
      continue;
    }
    TrashMove move = trash.move_and_check(target);
    std::optional<std::string> unshared;
    if (move.refusal) {
      if (!nothing_there(target)) {
        progress.failure = std::move(move.refusal);
        break;
      }
      progress.fates[i] = Fate::kGone;
    } else {
      progress.fates[i] = Fate::kMoved;
      unshared = guard.moved(i);
    }
    went.insert(target);
    if (move.record_fault) {
      progress.unrecorded[i] = true;
      progress.failure = unrecorded_text(paths[i], *move.record_fault);
      break;
    }
    if (unshared) {
      progress.failure = std::move(unshared);
      break;
    }
  }
  return progress;
}

// The paths leave every index; the stored result set is emptied only when `all_done`: a
// failure leaves it as it was.
uint64_t remove_from_indexes(state::AppState& state, const std::vector<std::string>& paths, bool all_done) {
  auto indexes = state.indexes.lock();
  const unsigned threads = util::worker_count(kMaxThreads);
  uint64_t count = 0;
  for (auto& [vol, index] : *indexes) count += remove_paths(index, paths, threads);
  if (all_done) state::clear_results(state);
  return count;
}

// The locations whose root is a done path (as sent or resolved) or lies in one.
state::AbsorbedList roots_gone(state::AppState& state, const std::vector<std::string>& done) {
  state::AbsorbedList gone;
  const auto indexes = state.indexes.lock();
  for (const auto& [vol, index] : *indexes)
    for (const std::string& path : done)
      if (paths::is_inside_or_equal(index.root, path)) {
        gone.push_back({vol, index.root});
        break;
      }
  return gone;
}

// Forgets the locations whose folder went, and tells the pages.
void forget_roots_gone(state::AppState& state, const std::vector<std::string>& done, state::EventSink* events) {
  const state::AbsorbedList gone = roots_gone(state, done);
  for (const state::Absorbed& location : gone) scan::forget_volume(state, location.vol);
  if (events && !gone.empty()) state::emit_absorbed({state, *events}, gone);
}

}  // namespace

void append_json(std::string& out, const DeleteOutcome& outcome) {
  reply::Object object(out);
  object.field("count", outcome.count)
      .field("moved", outcome.moved)
      .field("gone", outcome.gone)
      .field("error", outcome.error)
      .field("held", outcome.held)
      .field("unrecorded", outcome.unrecorded);
  object.close();
}

reply::Answer delete_paths(state::AppState& state, const std::vector<std::string>& paths, Trash& trash,
                           const Reliances& reliances, const GuardSetup& guard, state::EventSink* events) {
  if (paths.empty()) return reply::Answer::of(uint64_t{0});
  // Resolved on several threads: each path is looked up on disk, its folder once for the batch.
  std::vector<TrashTarget> resolved(paths.size());
  CanonicalFolders folders;
  util::parallel_for(paths.size(), util::worker_count(kMaxThreads),
                     [&](size_t i) { resolved[i] = resolve_trash_target(paths[i], folders); });
  std::vector<std::string> targets;
  targets.reserve(paths.size());
  for (TrashTarget& target : resolved) {
    if (!target.error.empty()) return reply::Answer::failure(not_moved_text(target.error));
    targets.push_back(std::move(target.path));
  }

  Progress progress;
  {
    const auto entered = guard.gate->enter();
    BatchGuard checks(paths, targets, reliances, guard);
    const OwnFolders own(*guard.trash, platform::app_folder());
    progress = move_in_order(paths, targets, trash, checks, own);
  }

  DeleteOutcome outcome;
  std::vector<std::string> done_targets;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (progress.fates[i] == Fate::kHeld) outcome.held.emplace_back(paths[i], progress.reasons[i]);
    if (!progress.done(i)) continue;
    outcome.moved.push_back(paths[i]);
    if (progress.fates[i] == Fate::kGone) outcome.gone.push_back(paths[i]);
    if (progress.unrecorded[i]) outcome.unrecorded.push_back(paths[i]);
    done_targets.push_back(targets[i].empty() ? paths[i] : targets[i]);
  }
  if (outcome.moved.empty() && outcome.held.empty()) return reply::Answer::failure(not_moved_text(*progress.failure));

  outcome.count = remove_from_indexes(state, outcome.moved, !progress.failure);
  std::vector<std::string> done_paths = outcome.moved;
  done_paths.insert(done_paths.end(), done_targets.begin(), done_targets.end());
  forget_roots_gone(state, done_paths, events);
  if (!progress.failure && outcome.gone.empty() && outcome.held.empty()) return reply::Answer::of(outcome.count);
  if (progress.failure) outcome.error = not_moved_text(*progress.failure);
  return reply::Answer::of(outcome);
}

}  // namespace files

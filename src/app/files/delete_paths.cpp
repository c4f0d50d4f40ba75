#include "app/files/delete_paths.h"

#include <cstdint>
#include <optional>
#include <span>

#include "app/files/path_removal.h"
#include "app/files/trash_target.h"
#include "app/state/index_set.h"
#include "core/util/parallel_for.h"

namespace files {

namespace {

constexpr unsigned kMaxRecountThreads = 8;

reply::Answer not_moved(const std::string& reason) {
  return reply::Answer::failure("could not move to Trash: " + reason);
}

// A path that went already, or lies inside a folder that went, went with it: asking again would
// fail for a file that is already in the Trash.
bool went_with(const std::vector<std::string>& gone, const std::string& target) {
  for (const std::string& path : gone)
    if (target == path || (target.starts_with(path) && target[path.size()] == '/')) return true;
  return false;
}

// Moves the targets in order until one does not go; gives how many went (that one's reason in
// `failure`).
size_t move_in_order(const std::vector<std::string>& targets, Trash& trash, std::optional<std::string>& failure) {
  std::vector<std::string> gone;
  for (size_t i = 0; i < targets.size(); ++i) {
    if (went_with(gone, targets[i])) continue;
    failure = trash.move_to_trash(targets[i]);
    if (failure) return i;
    gone.push_back(targets[i]);
  }
  return targets.size();
}

// The paths leave every index; the stored result set is emptied only when `all_went`: a
// failure leaves it as it was.
uint64_t remove_from_indexes(state::AppState& state, std::span<const std::string> paths, bool all_went) {
  auto indexes = state.indexes.lock();
  const unsigned threads = util::worker_count(kMaxRecountThreads);
  uint64_t count = 0;
  for (auto& [vol, index] : *indexes) count += remove_paths(index, paths, threads);
  if (all_went) state::clear_results(state);
  return count;
}

}  // namespace

reply::Answer delete_paths(state::AppState& state, const std::vector<std::string>& paths, Trash& trash) {
  if (paths.empty()) return reply::Answer::of(uint64_t{0});
  std::vector<std::string> targets;
  targets.reserve(paths.size());
  for (const std::string& path : paths) {
    TrashTarget target = resolve_trash_target(path);
    if (!target.error.empty()) return not_moved(target.error);
    targets.push_back(std::move(target.path));
  }

  std::optional<std::string> failure;
  const size_t moved = move_in_order(targets, trash, failure);
  if (moved == 0) return not_moved(*failure);

  const uint64_t count = remove_from_indexes(state, std::span(paths).first(moved), !failure);
  if (failure) return not_moved(*failure);
  return reply::Answer::of(count);
}

}  // namespace files

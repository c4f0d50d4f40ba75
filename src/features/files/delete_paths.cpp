#include "features/files/delete_paths.h"

#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

#include "features/files/path_removal.h"
#include "features/files/trash_target.h"
#include "app/state/index_set.h"
#include "core/util/parallel_for.h"

namespace files {

namespace {

constexpr unsigned kMaxRecountThreads = 8;

std::string not_moved_text(const std::string& reason) { return "could not move to Trash: " + reason; }

// A path that went already, or lies inside a folder that went, went with it: asking again would
// fail for a file that is already in the Trash.
bool went_with(const std::vector<std::string>& gone, const std::string& target) {
  for (const std::string& path : gone)
    if (target == path || (target.starts_with(path) && target[path.size()] == '/')) return true;
  return false;
}

// Nothing, not even a dangling link, is at the resolved path.
bool nothing_there(const std::string& target) {
  std::error_code error;
  return std::filesystem::symlink_status(target, error).type() == std::filesystem::file_type::not_found;
}

struct Progress {
  size_t done = 0;                   // the first paths, in order, that are done
  std::vector<size_t> already_gone;  // which of them were gone before the Trash was asked
  std::optional<std::string> failure;
};

// Moves the targets in order until one does not go and is still there.
Progress move_in_order(const std::vector<std::string>& targets, Trash& trash) {
  Progress progress;
  std::vector<std::string> went;
  for (; progress.done < targets.size(); ++progress.done) {
    const std::string& target = targets[progress.done];
    if (went_with(went, target)) continue;
    if (std::optional<std::string> refusal = trash.move_to_trash(target)) {
      if (!nothing_there(target)) {
        progress.failure = std::move(refusal);
        break;
      }
      progress.already_gone.push_back(progress.done);
    }
    went.push_back(target);
  }
  return progress;
}

// The paths leave every index; the stored result set is emptied only when `all_done`: a
// failure leaves it as it was.
uint64_t remove_from_indexes(state::AppState& state, std::span<const std::string> paths, bool all_done) {
  auto indexes = state.indexes.lock();
  const unsigned threads = util::worker_count(kMaxRecountThreads);
  uint64_t count = 0;
  for (auto& [vol, index] : *indexes) count += remove_paths(index, paths, threads);
  if (all_done) state::clear_results(state);
  return count;
}

}  // namespace

void append_json(std::string& out, const DeleteOutcome& outcome) {
  reply::Object object(out);
  object.field("count", outcome.count)
      .field("moved", outcome.moved)
      .field("gone", outcome.gone)
      .field("error", outcome.error);
  object.close();
}

reply::Answer delete_paths(state::AppState& state, const std::vector<std::string>& paths, Trash& trash) {
  if (paths.empty()) return reply::Answer::of(uint64_t{0});
  std::vector<std::string> targets;
  targets.reserve(paths.size());
  for (const std::string& path : paths) {
    TrashTarget target = resolve_trash_target(path);
    if (!target.error.empty()) return reply::Answer::failure(not_moved_text(target.error));
    targets.push_back(std::move(target.path));
  }

  const Progress progress = move_in_order(targets, trash);
  if (progress.done == 0) return reply::Answer::failure(not_moved_text(*progress.failure));

  const std::span<const std::string> done = std::span(paths).first(progress.done);
  const uint64_t count = remove_from_indexes(state, done, !progress.failure);
  if (!progress.failure && progress.already_gone.empty()) return reply::Answer::of(count);

  DeleteOutcome outcome{count, {done.begin(), done.end()}, {}, progress.failure ? not_moved_text(*progress.failure) : ""};
  for (size_t i : progress.already_gone) outcome.gone.push_back(paths[i]);
  return reply::Answer::of(outcome);
}

}  // namespace files

/*
 * Runs one folder audit. It collects the indexed files and their candidate copies under the index
 * lock, adds files found only on disk, and classifies them in a task that reports progress and can
 * be cancelled. Folders that could not be listed are then added as lost. A refusal, too many
 * files, a throwing task and cancellation all come back as failure answers.
 */
#include "analysis/audit/audit_folder.h"

#include <exception>
#include <utility>
#include <variant>

#include "analysis/audit/collect.h"
#include "analysis/audit/unindexed.h"
#include "app/search/stopwatch.h"

namespace audit {

namespace {

std::variant<Collection, std::string> collect_locked(state::AppState& state, const std::string& path,
                                                     bool ignore_dotfiles, const TrashFolders& trash) {
  // The guard lives until the function returns, so the lock covers only collect, and the disk walk
  // below runs without it.
  const auto indexes = state.indexes.lock();
  return collect(*indexes, path, ignore_dotfiles, trash);
}

// Adds the disk's unknown files as items without candidates, and its unlistable folders as
// lost; answers the unlistable folders.
std::vector<std::string> add_disk_only(Collection& collection, bool ignore_dotfiles, uint64_t& dotfiles) {
  std::unordered_set<std::string> known;
  known.reserve(collection.items.size());
  for (const Item& item : collection.items) known.insert(item.path);
  // collect already refused more than kMaxFiles indexed files, so the room is at least one. With
  // kMaxFiles items the limit is 1, and a single disk file makes the caller's size check fail.
  DiskOnly disk = unindexed_files(collection.folder, known, collection.dotfiles,
                                  {ignore_dotfiles, kMaxFiles + 1 - collection.items.size()});
  for (Item& item : disk.files) {
    collection.candidates.erase(Key{item.lower_name, item.size});  // no copy is known for them
    collection.items.push_back(std::move(item));
  }
  // Indexed dot files plus those met only on disk; the walk passes over paths already in
  // collection.dotfiles, so none is counted twice.
  dotfiles = collection.dotfiles.size() + disk.dotfiles;
  return std::move(disk.unlisted);
}

}  // namespace

reply::Answer audit_folder(const state::App& app, const std::string& path, bool ignore_dotfiles,
                           const TaskRunner& run_task, const FolderAudit& setup) {
  const search::Stopwatch clock;
  std::variant<Collection, std::string> collected = collect_locked(app.state, path, ignore_dotfiles, setup.trash);
  if (auto* refusal = std::get_if<std::string>(&collected)) return reply::Answer::failure(std::move(*refusal));
  Collection collection = std::get<Collection>(std::move(collected));

  uint64_t dotfiles = 0;
  std::vector<std::string> unlisted = add_disk_only(collection, ignore_dotfiles, dotfiles);
  if (collection.items.size() > kMaxFiles) return reply::Answer::failure(too_many_message(collection.items.size()));

  const state::SharedFlag flag = state::replace_flag(app.state.audit_token);
  uint64_t total_bytes = 0;
  for (const Item& item : collection.items) total_bytes += item.size;

  TaskOptions options = setup.task;
  state::EventSink& events = app.events;
  options.progress = [&events](uint64_t done, uint64_t total) {
    events.emit("audit-progress", progress_payload(done, total));
  };
  AuditOut out;
  try {
    out = run_task([&] { return audit_task(collection.items, collection.candidates, *flag, total_bytes, options); });
  } catch (const std::exception& e) {
    return reply::Answer::failure(std::string("audit failed: ") + e.what());
  }
  // A set flag drops the task's result even when the task ran to its end.
  if (flag->load()) return reply::Answer::failure("cancelled");

  // Unlisted folders count toward the total but add nothing to the bytes.
  out.total += unlisted.size();
  for (std::string& folder : unlisted) out.lost.push_back(std::move(folder));
  out.skipped_dotfiles = dotfiles;
  out.elapsed_ms = clock.elapsed_ms();
  return reply::Answer::of(out);
}

}  // namespace audit

#include "features/analysis/audit/audit_folder.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "features/analysis/audit/collect.h"
#include "features/analysis/audit/unindexed.h"
#include "features/search/stopwatch.h"

namespace audit {

namespace {

std::variant<Collection, std::string> collect_locked(state::AppState& state, const std::string& path,
                                                     bool ignore_dotfiles, const FolderAudit& setup) {
  const auto indexes = state.indexes.lock();
  return collect(*indexes, path, ignore_dotfiles, setup.trash, {}, setup.max_files);
}

bool in_scanned_location(state::AppState& state, std::string_view trimmed) {
  const auto indexes = state.indexes.lock();
  return !trimmed.empty() && covering_index(*indexes, trimmed) != nullptr;
}

// The folder's listing on disk, made beside the collection: started before the `indexes` lock
// is taken and stopped early when the collection fails.
class ListingBeside {
 public:
  ListingBeside(std::string folder, const ListingLimit& limit)
      : limit_(limit),
        listing_(std::async(std::launch::async,
                            [this, folder = std::move(folder)] { return list_disk_files(folder, stop_, limit_); })) {}
  ~ListingBeside() {
    stop_.store(true);
    if (listing_.valid()) listing_.wait();
  }

  // The listing of `folder`: the one made beside, or a new one when the index spells the folder
  // otherwise (a name matched ignoring case).
  DiskListing take(const std::string& folder) {
    DiskListing listing = listing_.get();
    if (listing.folder == folder) return listing;
    const std::atomic<bool> never{false};
    return list_disk_files(folder, never, limit_);
  }

 private:
  const ListingLimit limit_;
  std::atomic<bool> stop_{false};
  std::future<DiskListing> listing_;
};

// Adds the disk's unknown files as items (without candidates), and answers the dot files left
// out in all.
uint64_t add_disk_only(Collection& collection, const DiskListing& listing, bool ignore_dotfiles) {
  DiskOnly disk = unindexed_files(listing, KnownPaths(collection.items, collection.path_hashes), collection.dotfiles,
                                  ignore_dotfiles);
  for (Item& item : disk.files) collection.items.push_back(std::move(item));
  return collection.dotfiles.size() + disk.dotfiles;
}

// The files of the audit, when more than one audit takes: more items than the limit, or a
// listing of the disk that the limit stopped (it counts what the audit would classify).
std::optional<uint64_t> too_many(const Collection& collection, const DiskListing& listing, uint64_t max_files) {
  const uint64_t files = std::max<uint64_t>(collection.items.size(), listing.counted);
  if (files > max_files) return files;
  return std::nullopt;
}

// What one audit gathered, freed in one piece once the reply is made.
struct Leftovers {
  Collection collection;
  DiskListing listing;
  AuditOut out;
};

void release_later(const AfterReply& release, Collection collection, DiskListing listing, AuditOut out) {
  auto leftovers = std::make_shared<Leftovers>(Leftovers{std::move(collection), std::move(listing), std::move(out)});
  release([leftovers]() mutable { leftovers.reset(); });
}

// Where a copy can stay: outside the folder on disk and outside every Trash (the collection
// kept Trash paths out of the candidates; a link among them may still lead into one).
std::function<bool(const std::string&)> place_that_stays(const std::string& folder, const TrashFolders& trash) {
  return [outside = outside_on_disk(folder), trash](const std::string& path) {
    return !trash.contains(path) && outside(path);
  };
}

AuditOut run_audit(const state::App& app, const Collection& collection, const state::SharedFlag& flag,
                   const TaskRunner& run_task, const FolderAudit& setup) {
  uint64_t total_bytes = 0;
  for (const Item& item : collection.items) total_bytes += item.size;
  TaskOptions options = setup.task;
  if (!options.probe.outside_audited) options.probe.outside_audited = place_that_stays(collection.folder, setup.trash);
  state::EventSink& events = app.events;
  options.progress = [&events](uint64_t done, uint64_t total) {
    events.emit("audit-progress", progress_payload(done, total));
  };
  return run_task([&] { return audit_task(collection.items, collection.candidates, *flag, total_bytes, options); });
}

}  // namespace

reply::Answer audit_folder(const state::App& app, const std::string& path, bool ignore_dotfiles,
                           const TaskRunner& run_task, const FolderAudit& setup) {
  const search::Stopwatch clock;
  const std::string_view trimmed = trim_trailing_separators(path);
  if (!in_scanned_location(app.state, trimmed)) return reply::Answer::failure(kNotScannedMessage);
  try {
    ListingBeside beside{std::string(trimmed), {size_t(setup.max_files) + 1, ignore_dotfiles}};
    std::variant<Collection, std::string> collected = collect_locked(app.state, path, ignore_dotfiles, setup);
    if (auto* refusal = std::get_if<std::string>(&collected)) return reply::Answer::failure(std::move(*refusal));
    Collection collection = std::get<Collection>(std::move(collected));
    DiskListing listing = beside.take(collection.folder);
    const uint64_t dotfiles = add_disk_only(collection, listing, ignore_dotfiles);
    if (const auto files = too_many(collection, listing, setup.max_files))
      return reply::Answer::failure(too_many_message(*files));

    const state::SharedFlag flag = state::replace_flag(app.state.audit_token);
    AuditOut out = run_audit(app, collection, flag, run_task, setup);
    if (flag->load()) return reply::Answer::failure("cancelled");
    out.total += listing.unlisted.size();
    out.lost.insert(out.lost.end(), listing.unlisted.begin(), listing.unlisted.end());
    out.skipped_dotfiles = dotfiles;
    out.elapsed_ms = clock.elapsed_ms();
    reply::Answer answer = reply::Answer::of(out);
    release_later(setup.task.release, std::move(collection), std::move(listing), std::move(out));
    return answer;
  } catch (const std::exception& e) {
    return reply::Answer::failure(std::string("audit failed: ") + e.what());
  }
}

}  // namespace audit

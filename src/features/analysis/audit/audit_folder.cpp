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
#include "base/path/path_rules.h"
#include "base/priority.h"

namespace audit {

namespace {

std::variant<Collection, std::string> collect_locked(state::AppState& state, const std::string& path,
                                                     bool ignore_dotfiles, const FolderAudit& setup) {
  const auto indexes = state.indexes.lock();
  return collect(*indexes, path, ignore_dotfiles, setup.not_copy, {}, setup.max_files);
}

bool in_scanned_location_now(state::AppState& state, std::string_view path) {
  const auto indexes = state.indexes.lock();
  return in_scanned_location(*indexes, path);
}

// The folder's listing on disk, made beside the collection: started before the `indexes` lock
// is taken and stopped early when the collection fails. Its thread, and the threads it starts
// (which inherit its priority), read the disk on the audit's behalf at the workers' utility
// priority: the collection under the lock, which holds up every other user of `indexes` and
// the start of the workers, takes the processors first, and the listing fills what it leaves.
class ListingBeside {
 public:
  ListingBeside(std::string folder, const ListingLimit& limit)
      : limit_(limit), listing_(list_aside(std::move(folder))) {}
  ~ListingBeside() {
    stop_.store(true);
    if (listing_.valid()) listing_.wait();
  }

  // The listing of `folder`: the one made beside, or a new one, read the same way, when the index
  // spells the folder otherwise (a name matched ignoring case).
  DiskListing take(const std::string& folder) {
    DiskListing listing = listing_.get();
    if (listing.folder == folder) return listing;
    return list_aside(folder).get();
  }

 private:
  std::future<DiskListing> list_aside(std::string folder) {
    return std::async(std::launch::async, [this, folder = std::move(folder)] {
      priority::lower_this_thread(priority::Level::kUtility);
      return list_disk_files(folder, stop_, limit_);
    });
  }

  const ListingLimit limit_;
  std::atomic<bool> stop_{false};
  std::future<DiskListing> listing_;
};

// The files of the audit, when more than one audit takes: more items (the collection's and the
// disk's unknown files) than the limit, or a listing of the disk that the limit stopped (it
// counts what the audit would classify).
std::optional<uint64_t> too_many(uint64_t items, const DiskListing& listing, uint64_t max_files) {
  const uint64_t files = std::max<uint64_t>(items, listing.counted);
  if (files > max_files) return files;
  return std::nullopt;
}

// The audit's cancel flag, in `audit_token` from the moment its workers start, so that a cancel
// or a newer audit reaches them; the audit before it is stopped only once the disk's listing
// lets this one go ahead, and is put back in the token when the listing refuses it.
class StartingFlag {
 public:
  explicit StartingFlag(state::Guarded<state::SharedFlag>& token)
      : token_(token), own_(state::make_flag()), replaced_(state::swap_in_flag(token, own_)) {}
  ~StartingFlag() {
    if (!settled_) refuse();
  }
  StartingFlag(const StartingFlag&) = delete;
  StartingFlag& operator=(const StartingFlag&) = delete;

  const state::SharedFlag& own() const { return own_; }
  void go_ahead() { settle(true); }
  // Stops this audit's workers too.
  void refuse() {
    settle(false);
    own_->store(true);
  }

 private:
  void settle(bool going_ahead) {
    if (settled_) return;
    settled_ = true;
    state::settle_replaced(token_, own_, replaced_, going_ahead);
  }

  state::Guarded<state::SharedFlag>& token_;
  const state::SharedFlag own_;
  const state::SharedFlag replaced_;
  bool settled_ = false;
};

// What the listing beside adds once the workers run: the disk's unknown files as late items
// (without candidates), the dot files left out in all, and a refusal when the audit takes too
// many files.
struct DiskPart {
  DiskListing listing;
  uint64_t dotfiles = 0;
  std::optional<uint64_t> too_many;
};

LateItems disk_only(ListingBeside& beside, const Collection& collection, bool ignore_dotfiles, uint64_t max_files,
                    StartingFlag& flag, DiskPart& part) {
  return [&beside, &collection, ignore_dotfiles, max_files, &flag, &part] {
    try {
      part.listing = beside.take(collection.folder);
      DiskOnly disk = unindexed_files(part.listing, KnownPaths(collection.items, collection.path_hashes),
                                      collection.dotfiles, ignore_dotfiles);
      part.dotfiles = collection.dotfiles.size() + disk.dotfiles;
      part.too_many = too_many(collection.items.size() + disk.files.size(), part.listing, max_files);
      if (part.too_many) {
        flag.refuse();
        return std::vector<Item>();
      }
      flag.go_ahead();
      return std::move(disk.files);
    } catch (...) {
      flag.refuse();
      throw;
    }
  };
}

// Frees what is handed over, in one piece, by `release`.
template <typename Gathered>
void release_later(const AfterReply& release, Gathered gathered) {
  auto held = std::make_shared<Gathered>(std::move(gathered));
  release([held]() mutable { held.reset(); });
}

// What one audit gathered besides its record.
struct Leftovers {
  Collection collection;
  DiskListing listing;
};

// Where a copy can stay: outside the folder on disk, with no Trash folder and no folder on its
// way out on its way, and not refused by its path or as a file on its way out (the collection
// kept such paths out of the candidates; a link among them may still lead into one).
std::function<bool(const std::string&, const analysis::FileKey&)> place_that_stays(const std::string& folder,
                                                                                  const NotACopy& not_copy) {
  auto outside = outside_on_disk(folder, [not_copy](const platform::FileKey& key) { return not_copy.through(key); });
  return [outside = std::move(outside), not_copy](const std::string& path, const analysis::FileKey& identity) {
    return !not_copy.at(path) && !not_copy.leaving(identity) && outside(path);
  };
}

AuditOut run_audit(const state::App& app, const Collection& collection, const state::SharedFlag& flag,
                   const TaskRunner& run_task, const FolderAudit& setup, const LateItems& late) {
  uint64_t total_bytes = 0;
  for (const Item& item : collection.items) total_bytes += item.size;
  TaskOptions options = setup.task;
  if (!options.probe.can_stay) options.probe.can_stay = place_that_stays(collection.folder, setup.not_copy);
  if (!options.moved_away) options.moved_away = setup.not_copy.moved_away;
  state::EventSink& events = app.events;
  options.progress = [&events](uint64_t done, uint64_t total) {
    events.emit("audit-progress", progress_payload(done, total));
  };
  return run_task([&] { return audit_task(collection.items, collection.candidates, *flag, total_bytes, options, late); });
}

}  // namespace

AuditOutcome audit_folder_record(const state::App& app, const std::string& path, bool ignore_dotfiles,
                                 const TaskRunner& run_task, const FolderAudit& setup) {
  const search::Stopwatch clock;
  const std::string asked = paths::normal(path);
  if (!in_scanned_location_now(app.state, asked)) return std::string(kNotScannedMessage);
  try {
    ListingBeside beside{asked, {size_t(setup.max_files) + 1, ignore_dotfiles}};
    std::variant<Collection, std::string> collected = collect_locked(app.state, asked, ignore_dotfiles, setup);
    if (auto* refusal = std::get_if<std::string>(&collected)) return std::move(*refusal);
    Collection collection = std::get<Collection>(std::move(collected));

    StartingFlag flag(app.state.audit_token);
    DiskPart disk;
    AuditOut out = run_audit(app, collection, flag.own(), run_task, setup,
                             disk_only(beside, collection, ignore_dotfiles, setup.max_files, flag, disk));
    if (disk.too_many) return too_many_message(*disk.too_many);
    if (flag.own()->load()) return std::string("cancelled");
    out.total += disk.listing.unlisted.size();
    out.lost.insert(out.lost.end(), disk.listing.unlisted.begin(), disk.listing.unlisted.end());
    out.skipped_dotfiles = disk.dotfiles;
    out.elapsed_ms = clock.elapsed_ms();
    release_later(setup.task.release, Leftovers{std::move(collection), std::move(disk.listing)});
    return out;
  } catch (const std::exception& e) {
    return std::string("audit failed: ") + e.what();
  }
}

reply::Answer audit_folder(const state::App& app, const std::string& path, bool ignore_dotfiles,
                           const TaskRunner& run_task, const FolderAudit& setup) {
  AuditOutcome outcome = audit_folder_record(app, path, ignore_dotfiles, run_task, setup);
  if (auto* refusal = std::get_if<std::string>(&outcome)) return reply::Answer::failure(std::move(*refusal));
  AuditOut& out = std::get<AuditOut>(outcome);
  reply::Answer answer = reply::Answer::of(out);
  release_later(setup.task.release, std::move(out));
  return answer;
}

}  // namespace audit

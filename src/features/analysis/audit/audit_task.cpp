#include "features/analysis/audit/audit_task.h"

#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "features/analysis/audit/classify.h"
#include "core/util/parallel_for.h"
#include "core/util/thread_group.h"
#include "base/priority.h"

namespace audit {

namespace {

constexpr unsigned kMaxWorkers = 8;
constexpr uint64_t kProgressEvery = 10;

// The run's shared state; each list behind a mutex of its own.
struct Run {
  Run(const std::vector<Item>& list, const CandidateMap& map, const std::atomic<bool>& flag, const TaskOptions& opts)
      : items(list), cancel(flag), options(opts), memo(opts.probe, flag, map) {}

  // The item claimed as the i-th, the late ones after `items` (waiting for them to come); none
  // past the last.
  const Item* item(size_t i) {
    if (i < items.size()) return &items[i];
    late_in.wait(false, std::memory_order_acquire);
    i -= items.size();
    return i < late.size() ? &late[i] : nullptr;
  }

  // Lets the workers take the late items (none: the run has no more).
  void take_late(std::vector<Item> more) {
    late = std::move(more);
    late_in.store(true);  // in one order with the done counter, so the last report is never missed
    late_in.notify_all();
    const uint64_t finished = done.load();
    if (finished > 0 && finished == items.size() + late.size()) report_last(finished);
  }

  // After the item that made `finished` files: every 10th, and the last once the total is known.
  void report(uint64_t finished) {
    const bool known = late_in.load();
    const uint64_t total = items.size() + (known ? late.size() : 0);
    if (known && finished == total) report_last(finished);
    else if (finished % kProgressEvery == 0) options.progress(finished, total);
  }

  // The last report, sent once whoever sees the last file finished first.
  void report_last(uint64_t finished) {
    if (!last_reported.exchange(true)) options.progress(finished, finished);
  }

  // A file the index still lists that a move to the Trash took away: found lost or unique (its
  // read failed, or it has no candidate), with nothing at its path now.
  bool moved_away(const Item& item, Verdict verdict) const {
    if (verdict != Verdict::kLost && verdict != Verdict::kUnique) return false;
    return options.moved_away && options.probe.absent && options.moved_away(item.path) && options.probe.absent(item.path);
  }

  void record(const Item& item, const Classified& classified) {
    if (moved_away(item, classified.verdict)) {
      passed_over.fetch_add(1);
      return;
    }
    switch (classified.verdict) {
      case Verdict::kCovered:
        covered.fetch_add(1);
        append(safe, SafeFile{{item.path, classified.size}, classified.copy});
        return;
      case Verdict::kDamagedCovered:
        damaged.fetch_add(1);
        append(safe, SafeFile{{item.path, classified.size}, classified.copy});
        return;
      case Verdict::kUnique: append(unique, item.path); return;
      case Verdict::kMismatched: append(mismatched, item.path); return;
      case Verdict::kLost: append(lost, item.path); return;
    }
  }

  // A safe file with the copy that stood for it, kept in one list so the two stay paired.
  struct SafeFile {
    reply::SafePath safe;
    std::string copy;
  };

  template <typename T>
  struct Locked {
    std::mutex mutex;
    std::vector<T> list;
  };

  template <typename T>
  static void append(Locked<T>& to, T value) {
    const std::lock_guard lock(to.mutex);
    to.list.push_back(std::move(value));
  }

  const std::vector<Item>& items;
  const std::atomic<bool>& cancel;
  const TaskOptions& options;
  HashMemo memo;
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> done{0};
  std::atomic<bool> last_reported{false};
  std::vector<Item> late;  // written once, before late_in is set
  std::atomic<bool> late_in{false};
  std::atomic<uint64_t> covered{0};
  std::atomic<uint64_t> damaged{0};
  std::atomic<uint64_t> passed_over{0};
  Locked<std::string> unique, mismatched, lost;
  Locked<SafeFile> safe;
};

void audit_worker(Run& run) {
  priority::lower_this_thread(priority::Level::kUtility);
  while (!run.cancel.load()) {
    const Item* item = run.item(run.next.fetch_add(1));
    if (!item) return;
    run.record(*item, classify(*item, run.memo, run.options.probe));
    run.report(run.done.fetch_add(1) + 1);
  }
}

}  // namespace

AuditOut audit_task(const std::vector<Item>& items, const CandidateMap& candidates, const std::atomic<bool>& cancel,
                    uint64_t total_bytes, const TaskOptions& options, const LateItems& late) {
  std::shared_ptr<Run> run = std::make_shared<Run>(items, candidates, cancel, options);
  {
    const unsigned count = options.workers ? options.workers : util::worker_count(kMaxWorkers);
    util::ThreadGroup workers(count);
    for (unsigned w = 0; w < count; ++w)
      if (!workers.start([&run] { audit_worker(*run); })) break;
    std::exception_ptr late_failure;
    try {
      run->take_late(late ? late() : std::vector<Item>());
    } catch (...) {
      late_failure = std::current_exception();
      run->take_late({});
    }
    workers.join();
    if (late_failure) std::rethrow_exception(late_failure);
    if (!workers.failure().empty()) throw std::runtime_error(workers.failure());
  }
  AuditOut out;
  out.total = items.size() + run->late.size() - run->passed_over.load();
  out.total_bytes = total_bytes;
  for (const Item& item : run->late) out.total_bytes += item.size;
  out.covered = run->covered.load();
  out.damaged_covered = run->damaged.load();
  out.unique = std::move(run->unique.list);
  out.mismatched = std::move(run->mismatched.list);
  out.lost = std::move(run->lost.list);
  out.safe_paths.reserve(run->safe.list.size());
  out.safe_copies.reserve(run->safe.list.size());
  for (Run::SafeFile& file : run->safe.list) {
    out.safe_paths.push_back(std::move(file.safe));
    out.safe_copies.push_back(std::move(file.copy));
  }
  options.release([run]() mutable { run.reset(); });
  return out;
}

}  // namespace audit

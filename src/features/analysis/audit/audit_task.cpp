#include "features/analysis/audit/audit_task.h"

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

  void record(const Item& item, const Classified& classified) {
    switch (classified.verdict) {
      case Verdict::kCovered:
        covered.fetch_add(1);
        append(safe, reply::SafePath{item.path, classified.size});
        return;
      case Verdict::kDamagedCovered:
        damaged.fetch_add(1);
        append(safe, reply::SafePath{item.path, classified.size});
        return;
      case Verdict::kUnique: append(unique, item.path); return;
      case Verdict::kMismatched: append(mismatched, item.path); return;
      case Verdict::kLost: append(lost, item.path); return;
    }
  }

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
  std::atomic<uint64_t> covered{0};
  std::atomic<uint64_t> damaged{0};
  Locked<std::string> unique, mismatched, lost;
  Locked<reply::SafePath> safe;
};

void audit_worker(Run& run) {
  priority::lower_this_thread(priority::Level::kUtility);
  const uint64_t total = run.items.size();
  while (!run.cancel.load()) {
    const size_t i = run.next.fetch_add(1);
    if (i >= run.items.size()) return;
    run.record(run.items[i], classify(run.items[i], run.memo, run.options.probe));
    const uint64_t done = run.done.fetch_add(1) + 1;
    if (done % kProgressEvery == 0 || done == total) run.options.progress(done, total);
  }
}

}  // namespace

AuditOut audit_task(const std::vector<Item>& items, const CandidateMap& candidates, const std::atomic<bool>& cancel,
                    uint64_t total_bytes, const TaskOptions& options) {
  std::shared_ptr<Run> run = std::make_shared<Run>(items, candidates, cancel, options);
  {
    const unsigned count = options.workers ? options.workers : util::worker_count(kMaxWorkers);
    util::ThreadGroup workers(count);
    for (unsigned w = 0; w < count; ++w)
      if (!workers.start([&run] { audit_worker(*run); })) break;
    workers.join();
    if (!workers.failure().empty()) throw std::runtime_error(workers.failure());
  }
  AuditOut out;
  out.total = items.size();
  out.total_bytes = total_bytes;
  out.covered = run->covered.load();
  out.damaged_covered = run->damaged.load();
  out.unique = std::move(run->unique.list);
  out.mismatched = std::move(run->mismatched.list);
  out.lost = std::move(run->lost.list);
  out.safe_paths = std::move(run->safe.list);
  options.release([run]() mutable { run.reset(); });
  return out;
}

}  // namespace audit

/*
 * Checks batch items ahead of their move on a pool of worker threads and hands each finding to the
 * mover. ask records the jobs under the one mutex, queues them and wakes idle workers. work pops
 * an item, marks it running, checks it with the lock released, then stores the finding and marks
 * it done. take waits out a running job and marks it taken, so a worker that has not started it
 * skips it. Findings passed to dispose are parked and dropped by the next worker that picks up a
 * job, off the mover's thread.
 */
#include "features/files/check_ahead.h"

#include <sys/stat.h>

#include <algorithm>

#include "features/files/copy_rule.h"
#include "features/files/same_bytes.h"

namespace files {

CheckAhead::CheckAhead(size_t items, unsigned threads, WayWatch& watch, std::shared_ptr<const paths::TrashRule> trash,
                       std::shared_ptr<const platform::OverlayLayers> layers)
    : watch_(watch), trash_(std::move(trash)), layers_(std::move(layers)), jobs_(items), asked_(items) {
  // Each worker stays in work() until stopping_ is set.
  for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
}

CheckAhead::~CheckAhead() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    // The leases go while the threads that took them are there to hear of a break.
    for (Job& job : jobs_) job.finding.reset();
    disposed_.clear();
  }
  queued_.notify_all();
  // Clearing the jthreads joins each worker; the notify above wakes the waiting ones, and they see
  // stopping_.
  workers_.clear();
}

void CheckAhead::ask(std::vector<std::pair<size_t, AheadAsk>> asks) {
  if (asks.empty()) return;
  unsigned idle = 0;
  {
    const std::lock_guard lock(mutex_);
    idle = idle_;
    for (auto& [item, ask] : asks) {
      asked_[item] = true;
      jobs_[item].ask = std::move(ask);
      jobs_[item].state = State::kQueued;
      queue_.push_back(item);
    }
  }
  // No wake-up is needed when no worker waits: a busy worker checks the queue before it waits
  // again, so it still picks up the item.
  if (idle == 0) return;
  // One ask wakes one worker; several wake all, so that several items can start at once.
  if (asks.size() == 1) queued_.notify_one();
  else queued_.notify_all();
}

void CheckAhead::dispose(AheadFinding finding) {
  const std::lock_guard lock(mutex_);
  disposed_.push_back(std::move(finding));
}

std::optional<AheadFinding> CheckAhead::take(size_t item) {
  std::unique_lock lock(mutex_);
  Job& job = jobs_[item];
  // Lets the worker that finishes this item know to notify; findings for other items wake nobody.
  awaited_ = item;
  done_.wait(lock, [&] { return job.state != State::kRunning; });
  awaited_ = SIZE_MAX;
  const bool done = job.state == State::kDone;
  // A queued item becomes kTaken here, so the worker that pops it later skips it, and a second
  // take of the same item returns none.
  job.state = State::kTaken;
  // Never asked (kNone), taken back while queued, taken before, or checked and found nothing: all
  // give none.
  if (!done || !job.finding) return std::nullopt;
  std::optional<AheadFinding> finding(std::move(*job.finding));
  job.finding.reset();
  return finding;
}

void CheckAhead::work() {
  LinkFreeFolders folders(&watch_);
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    const size_t item = queue_.front();
    queue_.pop_front();
    if (jobs_[item].state != State::kQueued) continue;  // taken back by the mover
    jobs_[item].state = State::kRunning;
    // Parked findings are swapped out under the lock and destroyed at the clear below, after the
    // unlock, so closing their files never holds the mutex.
    std::vector<AheadFinding> done = std::exchange(disposed_, {});
    lock.unlock();
    done.clear();
    std::optional<AheadFinding> finding = check(jobs_[item].ask, folders);
    std::unique_ptr<AheadFinding> kept = finding ? std::make_unique<AheadFinding>(std::move(*finding)) : nullptr;
    lock.lock();
    jobs_[item].finding = std::move(kept);
    jobs_[item].state = State::kDone;
    if (awaited_ == item) done_.notify_one();
  }
}

// The item opened and leased first, then each copy in turn until one holds its bytes.
std::optional<AheadFinding> CheckAhead::check(const AheadAsk& ask, LinkFreeFolders& folders) const {
  AheadFinding found;
  // Starts at the current moment and is lowered to the earliest moment at which either file's way
  // was walked.
  found.since = watch_.now();
  found.item = folders.open(ask.target);
  // Only a regular file can have its bytes compared; anything else is left to the full check at
  // the move.
  if (found.item.fault != WalkFault::kNone || !S_ISREG(found.item.status.st_mode)) return std::nullopt;
  found.since = std::min(found.since, found.item.since);  // its folder may have been walked before
  // The lease is taken before the size or bytes are read.
  found.item_lease = ReadLease::take(found.item.fd.get());
  if (!found.item_lease) return std::nullopt;
  if (ask.empty) {
    struct stat now {};
    // The emptiness is read again on the leased descriptor, and a failed fstat counts as not
    // empty.
    if (::fstat(found.item.fd.get(), &now) != 0 || now.st_size != 0) return std::nullopt;
    return found;
  }
  for (const std::string& copy : ask.copies) {
    // The spelling rule needs no file open, so it runs before the copy is walked.
    if (!copy_name_allowed(copy, ask.sent, ask.target, *trash_)) continue;
    LinkFreeFile file = folders.open(copy);
    if (file.fault != WalkFault::kNone || !copy_file_allowed(found.item, file, *trash_, *layers_)) continue;
    std::optional<ReadLease> lease = ReadLease::take(file.fd.get());
    // A copy with no lease or with other bytes is passed over, and the next copy is tried.
    if (!lease || same_bytes(found.item.fd.get(), file.fd.get()) != Bytes::kSame) continue;
    found.since = std::min(found.since, file.since);
    found.copy = std::move(file);
    found.copy_named = copy;
    found.copy_lease = std::move(lease);
    return found;
  }
  // No copy matched: no finding, so the mover checks the item in full.
  return std::nullopt;
}

}  // namespace files

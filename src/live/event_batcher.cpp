/*
 * Collects per-folder notes into an ordered pending list, merging repeat notes' flags, and hands
 * them to the callback as one batch of path events. Ids come from the shared EventClock only for
 * notes that vouch. A replay's HistoryDone and dropped folders stay in the same list as sentinel
 * nodes, so batch order is kept. A non-blocking timerfd paces delivery: schedule delivers at once
 * after a quiet latency or arms the timer for the rest.
 */
#include "live/event_batcher.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace live {

EventBatcher::EventBatcher(SteadyClock::duration latency, BatchCallback callback, EventClock& clock, PathOf path_of)
    : latency_(latency),
      callback_(std::move(callback)),
      clock_(clock),
      path_of_(std::move(path_of)),
      timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {}

uint64_t EventBatcher::next_id(bool vouches) {
  // Once withheld, even a vouching note gets 0, so no later position moves.
  if (!vouches || withheld_) return 0;
  last_id_ = clock_.issue(queue_empty_at_, last_id_);
  return last_id_;
}

void EventBatcher::note(uint32_t node, uint32_t flags) {
  // A node's first note fixes its place and id; later ones only OR in flags.
  const auto [at, fresh] = pending_at_.try_emplace(node, pending_.size());
  if (!fresh) {
    pending_[at->second].flags |= flags;
    return;
  }
  pending_.push_back({node, flags, next_id(!replaying_)});
}

void EventBatcher::drop(uint32_t node) {
  if (auto it = pending_at_.find(node); it != pending_at_.end()) {
    // Marked rather than erased, so other nodes' indexes into pending_ stay valid.
    pending_[it->second].node = kDroppedNode;
    pending_at_.erase(it);
  }
}

void EventBatcher::note_history_done(const std::string& root_path) {
  replaying_ = false;
  history_done_path_ = root_path;
  pending_.push_back({kHistoryDoneNode, kHistoryDone, next_id(true)});
}

void EventBatcher::schedule() {
  if (pending_.empty() || timer_armed_) return;
  const SteadyClock::duration quiet =
      last_delivery_ ? SteadyClock::now() - *last_delivery_ : SteadyClock::duration::max();
  if (quiet >= latency_)
    deliver();
  else
    arm_timer(latency_ - quiet);
}

void EventBatcher::deliver_soon() {
  if (!pending_.empty()) arm_timer(SteadyClock::duration::zero());
}

void EventBatcher::arm_timer(SteadyClock::duration delay) {
  // At least 1 ns: a zero it_value would disarm the timer instead of firing at once.
  const auto ns = std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count());
  struct itimerspec spec {};
  spec.it_value.tv_sec = ns / 1'000'000'000;
  spec.it_value.tv_nsec = ns % 1'000'000'000;
  timer_armed_ = ::timerfd_settime(timer_.get(), 0, &spec, nullptr) == 0;
}

void EventBatcher::timer_fired() {
  uint64_t expirations;
  while (::read(timer_.get(), &expirations, sizeof expirations) < 0 && errno == EINTR) {
  }
  timer_armed_ = false;
}

void EventBatcher::deliver() {
  std::vector<Event> batch;
  batch.reserve(pending_.size());
  for (const Pending& p : pending_) {
    if (p.node == kHistoryDoneNode)
      batch.push_back({history_done_path_, kHistoryDone, p.id});
    else if (p.node != kDroppedNode)
      batch.push_back({path_of_(p.node), p.flags, p.id});
  }
  pending_.clear();
  pending_at_.clear();
  if (batch.empty()) return;
  last_delivery_ = SteadyClock::now();
  callback_(batch);
}

}  // namespace live

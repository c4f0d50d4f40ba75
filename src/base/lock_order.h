// The one lock order of the application state and the settings, and its check.
//
// Every thread that holds several of these locks takes them in rank order: `indexes`,
// `monitors`, `run_loops`, `results`, then `agg_cache` before `parent_cache`, `cache_errors`
// after them, and the settings lock last of all (innermost: it may be taken while state locks
// are held, but no state lock is ever requested while it is held). The three cancel tokens and
// the running scans are taken alone (no other lock held, none taken while they are held). Two threads that both keep
// this order can never wait on each other in a cycle.
//
// The documented order leaves `agg_cache` unordered against `monitors`, `run_loops` and
// `results`; ranking it after them keeps one total order, which is deadlock-free as well.
//
// The check. Unless the build sets SEEKWELL_LOCK_ORDER_CHECK to 0 (a CMake option, on by
// default in every build type), each thread tracks the ranks it holds, and taking a lock out of
// order prints the ranks and aborts at the faulty call, where a deadlock would otherwise happen
// only under an unlucky interleaving. The check is header-only so that the settings store, which
// lies below the state, carries it without depending on the state's library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifndef SEEKWELL_LOCK_ORDER_CHECK
#define SEEKWELL_LOCK_ORDER_CHECK 1
#endif

namespace state {

enum class LockRank : uint8_t {
  kIndexes,
  kMonitors,
  kRunLoops,
  kResults,
  kAggCache,
  kParentCache,
  kCacheErrors,
  kContentToken,
  kAuditToken,
  kHashToken,
  kScans,
  kSettings,
};

// A set of held ranks: bit r for rank r.
using RankSet = uint32_t;

constexpr RankSet bit(LockRank rank) { return RankSet{1} << unsigned(rank); }

// The locks taken alone.
constexpr RankSet kTokens = bit(LockRank::kContentToken) | bit(LockRank::kAuditToken) | bit(LockRank::kHashToken) |
                            bit(LockRank::kScans);

constexpr bool is_token(LockRank rank) { return (kTokens & bit(rank)) != 0; }

// Whether a thread that holds `held` may take `next`.
constexpr bool may_lock(RankSet held, LockRank next) {
  if (held == 0) return true;
  if (is_token(next) || (held & kTokens)) return false;
  return (held >> unsigned(next)) == 0;  // nothing of this rank or later is held
}

namespace lock_order {

inline constexpr bool kChecked = SEEKWELL_LOCK_ORDER_CHECK != 0;

inline constexpr const char* kNames[] = {"indexes",      "monitors",     "run_loops",     "results",
                                         "agg_cache",    "parent_cache", "cache_errors",  "content_token",
                                         "audit_token",  "hash_token",   "scans",         "settings"};

inline thread_local RankSet held_by_this_thread = 0;

[[noreturn]] inline void violated(LockRank next) {
  std::fprintf(stderr, "lock order violated: taking %s while holding", kNames[unsigned(next)]);
  for (unsigned r = 0; r < sizeof kNames / sizeof kNames[0]; ++r)
    if (held_by_this_thread & (RankSet{1} << r)) std::fprintf(stderr, " %s", kNames[r]);
  std::fputc('\n', stderr);
  std::abort();
}

// This thread takes / released a lock of `rank`; taking one out of order aborts.
inline void will_lock(LockRank rank) {
  if constexpr (kChecked) {
    if (!may_lock(held_by_this_thread, rank)) violated(rank);
    held_by_this_thread |= bit(rank);
  }
}

inline void unlocked(LockRank rank) {
  if constexpr (kChecked) held_by_this_thread &= ~bit(rank);
}

// A lock of `rank` as the check sees it, for as long as this lives: make it just before the
// lock is taken, and let it end after the lock is released (declare it before the lock).
class Ranked {
 public:
  explicit Ranked(LockRank rank) : rank_(rank) { will_lock(rank); }
  ~Ranked() { unlocked(rank_); }
  Ranked(const Ranked&) = delete;
  Ranked& operator=(const Ranked&) = delete;

 private:
  const LockRank rank_;
};

}  // namespace lock_order
}  // namespace state

// Event ids: what a stored position means, and when a replay from it can be trusted.
//
// An id is a microsecond of the real-time clock. An index's position is the id of the last
// event applied to it, so "everything up to the position is in the index" must hold when the
// position is stored, and a replay from a stored position reports every folder where something
// changed at or after the position's time. Linux keeps no event history, so that replay reads
// change times (ctime, which no program can set back) instead - and change times only line up
// with ids while ids follow the real clock.
//
// Ids are kept strictly increasing, within a stream and across runs, above a high-water record
// stored beside the caches ("indexes/events.hwm", three numbers):
//  - ceiling: every id ever issued lies below it. Rewriting a file for every event would cost a
//    disk flush each time, so the record is extended by a lease (kLease) whenever an id reaches
//    it: at most one write per lease. After a restart ids start at the ceiling, which may be up
//    to one lease ahead of the clock; the replay margin (kMargin) is larger than that.
//  - lag_end: ids issued while the clock stood more than a lease behind the ceiling (the clock
//    went back) do not mean their time. The record covers every such id before it is issued,
//    so no position at or below lag_end can be trusted for a replay.
//  - epoch: the first id of this record. A position below it comes from before the record (lost
//    or deleted), when the clock's history is unknown.
// A clean exit gives the unused rest of the lease back (settle): the ceiling comes down to just
// above the last id this process issued, so that quick restarts do not each start a lease
// further ahead of the clock until the ids look like a clock that went back. It comes down only
// while the record is this process's alone (no other process raised it); a crash keeps the
// lease, which is safe, only ahead.
// A ceiling counts only once it is written: when the record cannot be written, the ceiling kept in
// memory stays where the file has it, so the next id tries again, and one line on standard error
// says so.
// A replay from `since` is trusted only when epoch <= since, since > lag_end and since is not in
// the future (beyond now + kLease). Otherwise the stream reports that it cannot show
// continuity, and the monitor asks for a rescan. What this cannot see: the clock set back and
// forward again while the program was not running, or a disk changed by another system whose
// clock was wrong; a rescan mends both.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace live {

// The real-time clock in microseconds since 1970.
uint64_t realtime_us();

class EventClock {
 public:
  static constexpr uint64_t kLease = 10'000'000;   // 10 s
  static constexpr uint64_t kMargin = 20'000'000;  // 20 s: a lease, coarse file times, slow reads

  // The record lives in `file` (none: in memory only); `now` reads the clock in microseconds.
  explicit EventClock(std::optional<std::filesystem::path> file, std::function<uint64_t()> now = realtime_us);

  // The id of an event first seen at `seen_us` in a stream whose last id was `after`.
  uint64_t issue(uint64_t seen_us, uint64_t after);
  // An id for the present moment (the scan takes it before walking).
  uint64_t current() { return issue(now_(), 0); }

  // The real time from which a replay from `since` must report changes, or none when the ids
  // around `since` cannot be trusted to mean their time.
  std::optional<uint64_t> replay_from(uint64_t since);

  // At a clean exit: brings the ceiling down to just above the last id issued (see above).
  void settle();

  // The process's clock, on the record beside the caches.
  static EventClock& process();

 private:
  struct Record {
    uint64_t epoch = 0;  // 0: no record yet
    uint64_t ceiling = 0;
    uint64_t lag_end = 0;
  };
  static std::optional<Record> read(const std::filesystem::path& file);
  bool store();
  bool write(const Record& record);

  const std::optional<std::filesystem::path> file_;
  const std::function<uint64_t()> now_;
  std::mutex mutex_;
  Record record_;
  uint64_t floor_;  // ids of this process start here: above every id of earlier runs
  bool warned_ = false;  // about a record that could not be written
  uint64_t last_issued_ = 0;  // 0: none yet
  bool shared_ = false;       // another process raised the record since this one read it
};

// EventClock::process().current().
uint64_t current_event_id();

}  // namespace live

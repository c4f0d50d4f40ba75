/*
 * Issues ids that follow the real-time clock in microseconds but never fall below the previous id
 * or the ceiling left by earlier runs. Whenever an id reaches the ceiling, the record of epoch,
 * ceiling and lag_end is written through store. store merges with what another process wrote, so
 * no field moves the wrong way. settle lowers only an unshared ceiling, and replay_from checks a
 * stored position against the record.
 */
#include "live/event_ids.h"

#include <time.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "base/platform.h"
#include "base/stderr_log.h"

namespace live {

uint64_t realtime_us() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec < 0 ? 0 : uint64_t(ts.tv_sec) * 1'000'000 + uint64_t(ts.tv_nsec) / 1000;
}

EventClock::EventClock(std::optional<std::filesystem::path> file, std::function<uint64_t()> now)
    : file_(std::move(file)), now_(std::move(now)) {
  if (file_) record_ = read(*file_).value_or(Record{});
  // With a stored ceiling of 1000, an id seen at 800 is issued as max(800, after+1, 1000) = 1000.
  floor_ = record_.ceiling;
}

std::optional<EventClock::Record> EventClock::read(const std::filesystem::path& file) {
  const std::optional<std::string> text = platform::read_own_file(file);
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  Record r;
  // Epoch 0 or unparsable text counts as no record, so a fresh one begins.
  if (!(in >> r.epoch >> r.ceiling >> r.lag_end) || r.epoch == 0) return std::nullopt;
  return r;
}

// False when the record could not be written.
bool EventClock::store() {
  if (!file_) return true;
  if (!platform::make_private_dirs(file_->parent_path())) return false;
  // Another process of this user (a console replay beside the application) may have written
  // meanwhile: never lower what it recorded.
  if (std::optional<Record> on_disk = read(*file_)) {
    if (on_disk->ceiling > record_.ceiling) shared_ = true;
    record_.epoch = std::min(record_.epoch, on_disk->epoch);
    record_.ceiling = std::max(record_.ceiling, on_disk->ceiling);
    record_.lag_end = std::max(record_.lag_end, on_disk->lag_end);
  }
  return write(record_);
}

bool EventClock::write(const Record& record) {
  std::ostringstream text;
  text << record.epoch << ' ' << record.ceiling << ' ' << record.lag_end << '\n';
  return platform::replace_file(*file_, text.str());
}

void EventClock::settle() {
  std::lock_guard lock(mutex_);
  if (!file_ || last_issued_ == 0 || shared_) return;
  const std::optional<Record> on_disk = read(*file_);
  // Unequal ceilings mean another process raised the record since this one last wrote it.
  if (!on_disk || on_disk->ceiling != record_.ceiling) return;  // raised by another process
  Record settled = record_;
  // last_issued_ + 1 keeps every id issued so far below the new ceiling.
  settled.ceiling = last_issued_ + 1;
  if (write(settled)) record_ = settled;
}

uint64_t EventClock::issue(uint64_t seen_us, uint64_t after) {
  std::lock_guard lock(mutex_);
  const uint64_t id = std::max({seen_us, after + 1, floor_});
  last_issued_ = std::max(last_issued_, id);
  const bool lagging = id > now_() + kLease;
  const uint64_t stored_ceiling = record_.ceiling;
  bool changed = false;
  if (record_.epoch == 0) record_.epoch = id, changed = true;
  if (id >= record_.ceiling) record_.ceiling = id + kLease, changed = true;
  // lag_end takes the ceiling just raised, so it covers this lagging id before it is returned.
  if (lagging && id > record_.lag_end) record_.lag_end = record_.ceiling, changed = true;
  if (changed && !store()) {
    // Only the ceiling rolls back, so the next id reaching it tries the write again.
    record_.ceiling = stored_ceiling;
    if (!warned_) {
      warned_ = true;
      stderr_log::line("[" + file_->string() +
                       "] event id record could not be written; ids may repeat after a restart");
    }
  }
  return id;
}

std::optional<uint64_t> EventClock::replay_from(uint64_t since) {
  std::lock_guard lock(mutex_);
  if (record_.epoch == 0 || since < record_.epoch || since <= record_.lag_end) return std::nullopt;
  if (since > now_() + kLease) return std::nullopt;
  // Clamped at 0 rather than wrapping when since is below the margin.
  return since > kMargin ? since - kMargin : 0;
}

EventClock& EventClock::process() {
  static EventClock clock([]() -> std::optional<std::filesystem::path> {
    std::optional<std::filesystem::path> folder = platform::app_subfolder("indexes");
    if (!folder) return std::nullopt;
    return *folder / "events.hwm";
  }());
  return clock;
}

uint64_t current_event_id() { return EventClock::process().current(); }

}  // namespace live

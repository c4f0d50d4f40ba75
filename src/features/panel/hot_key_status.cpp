/*
 * Keeps the hot key's availability under a mutex. note changes it and says whether it changed;
 * ReportingShortcuts sends both registration answers and losses through note and calls on_change
 * only on a change.
 */
#include "features/panel/hot_key_status.h"

#include <utility>

#include "app/reply/json.h"

namespace panel {

std::optional<HotKeyAvailability> HotKeyStatus::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

bool HotKeyStatus::note(const desktop::HotKey& key, const std::optional<desktop::RegisterError>& answer) {
  // No error means the key is held, with an empty reason; otherwise the reason is the error's
  // text.
  HotKeyAvailability next{std::string(key.label), !answer.has_value(), answer ? answer->text : std::string()};
  std::lock_guard lock(mutex_);
  // Repeated identical answers leave the record alone and announce nothing.
  if (current_ == next) return false;
  current_ = std::move(next);
  return true;
}

HotKeyStatus& process_hot_key_status() {
  // Built on first use, once, even when several threads ask at the same time.
  static HotKeyStatus status;
  return status;
}

std::string hot_key_status_json(const HotKeyAvailability& availability) {
  std::string out;
  reply::Object object(out);
  object.field("key", availability.key).field("held", availability.held);
  if (availability.held)
    reply::append_null(object.key("reason"));
  else
    object.field("reason", availability.reason);
  object.close();
  return out;
}

reply::Answer hot_key_status_reply(const HotKeyStatus& status) {
  const std::optional<HotKeyAvailability> current = status.current();
  return current ? reply::Answer::json(hot_key_status_json(*current)) : reply::Answer::null();
}

ReportingShortcuts::ReportingShortcuts(desktop::GlobalShortcuts& inner, HotKeyStatus& status, OnChange on_change)
    : inner_(inner), status_(status), on_change_(std::move(on_change)) {
  // The loss is recorded before on_lost_ runs; while on_lost_ is still empty, a loss only updates
  // the record.
  inner_.when_lost([this](const desktop::HotKey& key, const desktop::RegisterError& why) {
    report(key, why);
    if (on_lost_) on_lost_(key, why);
  });
}

std::optional<desktop::RegisterError> ReportingShortcuts::register_key(const desktop::HotKey& key) {
  std::optional<desktop::RegisterError> answer = inner_.register_key(key);
  report(key, answer);
  return answer;
}

void ReportingShortcuts::report(const desktop::HotKey& key, const std::optional<desktop::RegisterError>& answer) {
  // on_change receives the record as it stands after this note.
  if (status_.note(key, answer)) on_change_(*status_.current());
}

}  // namespace panel

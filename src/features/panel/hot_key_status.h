// What the user is told about the global hot key: whether the program holds it, and when it does
// not, why. A key that another program (often the window manager) holds is otherwise a silent
// loss: the presses go elsewhere, so the main page says so with the other ways to the panel and
// the tray stops naming the key.
//
// A key held can be lost later (another program took it while the facility let go of it for a
// moment): that is told the same way, with the same reason.
//
// The registration's answers and the losses arrive on the main thread (ReportingShortcuts); the
// pages ask from the bridge's threads (hot_key_status_reply), so the record is guarded. Only a
// change of what the user should be told is announced: thirty answers "still taken" in a row
// make one notice.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/desktop/hot_key.h"
#include "app/reply/answer.h"

namespace panel {

// Sent to every page when the hot key's availability changes, with hot_key_status_json.
inline constexpr const char* kHotKeyStatusEvent = "hot-key-status";

struct HotKeyAvailability {
  std::string key;     // the key as the user reads it ("Alt+Space")
  bool held = false;   // the program has it: its presses toggle the panel
  std::string reason;  // why not, when not held; empty when held
  bool operator==(const HotKeyAvailability&) const = default;
};

class HotKeyStatus {
 public:
  // None until the first registration answer (and in a run without a display).
  std::optional<HotKeyAvailability> current() const;
  // Records an answer for `key`; true when it changes what the user is told.
  bool note(const desktop::HotKey& key, const std::optional<desktop::RegisterError>& answer);

 private:
  mutable std::mutex mutex_;
  std::optional<HotKeyAvailability> current_;
};

// The process's record, which the `hot_key_status` command reads.
HotKeyStatus& process_hot_key_status();

// {"key":…,"held":…,"reason":…} with reason null when held.
std::string hot_key_status_json(const HotKeyAvailability& availability);

// The `hot_key_status` command: the process's record, or null before any answer.
reply::Answer hot_key_status_reply(const HotKeyStatus& status);

// Passes each registration to `inner` and records its answer in `status`, and so each loss that
// `inner` tells of, with its reason, before passing the loss on; calls `on_change` with the new
// availability, on the main thread, whenever what the user is told changes.
class ReportingShortcuts final : public desktop::GlobalShortcuts {
 public:
  using OnChange = std::function<void(const HotKeyAvailability&)>;
  // Takes `inner`'s losses for good: `inner` tells them to this object alone from now on.
  ReportingShortcuts(desktop::GlobalShortcuts& inner, HotKeyStatus& status, OnChange on_change);
  ReportingShortcuts(const ReportingShortcuts&) = delete;
  ReportingShortcuts& operator=(const ReportingShortcuts&) = delete;

  std::optional<desktop::RegisterError> register_key(const desktop::HotKey& key) override;
  void when_lost(OnLost on_lost) override { on_lost_ = std::move(on_lost); }

 private:
  void report(const desktop::HotKey& key, const std::optional<desktop::RegisterError>& answer);

  desktop::GlobalShortcuts& inner_;
  HotKeyStatus& status_;
  OnChange on_change_;
  OnLost on_lost_;
};

// Shortcuts that can never be had, with the reason (the facility's library is missing): every
// registration fails with a final error.
class NoShortcuts final : public desktop::GlobalShortcuts {
 public:
  explicit NoShortcuts(std::string why) : why_(std::move(why)) {}
  std::optional<desktop::RegisterError> register_key(const desktop::HotKey&) override {
    return desktop::RegisterError{why_, true};
  }

 private:
  std::string why_;
};

}  // namespace panel

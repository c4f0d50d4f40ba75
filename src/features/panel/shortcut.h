// The global hot key: a start-up thread registers it, and its presses toggle the panel.
//
// The registration facility belongs to the main thread, so the thread never touches it: each
// attempt is a job posted to the main thread (register_shortcut_on_main) that answers over a
// one-shot channel of its own. A grab can fail while another program holds the key and succeed
// once it lets go, so the thread tries up to 31 times, 2 s apart (60 s of pauses in all). It
// writes at most one line to standard error: "global shortcut registered on attempt {n}" when
// a later attempt succeeds, or "could not register global shortcut (gave up after 1 min): {e}"
// with the last error; a first-attempt success, and a run whose last job was dropped with the
// main loop, say nothing. An error that no later attempt can mend (a display without global
// shortcuts) ends the tries at once with "could not register global shortcut: {e}".
//
// A key held can be lost later (hot_key.h's when_lost); the tries then start again on a new
// thread, just as at start, so a key the other program lets go of is held again. Where no thread
// can be made, the line is "could not register global shortcut: {e}".
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "features/panel/spotlight.h"
#include "app/desktop/hot_key.h"
#include "app/desktop/main_thread.h"
#include "app/state/cache_save.h"

namespace panel {

inline constexpr int kRegisterAttempts = 31;
inline constexpr std::chrono::seconds kRegisterPause{2};

// One attempt's answer: none on success, else the facility's error.
using RegisterAnswer = std::optional<desktop::RegisterError>;

// Waits between attempts; a signal does not cut the wait short.
using Pause = std::function<void(std::chrono::seconds)>;
void sleep_pause(std::chrono::seconds duration);

// Runs on the main thread: registers `key` (its presses go to the facility-wide handler) and
// sends the answer; a channel whose receiver is gone is ignored.
void register_shortcut_on_main(desktop::GlobalShortcuts& shortcuts, const desktop::HotKey& key,
                               std::promise<RegisterAnswer>& answer);

// The registration thread's body (see the header comment). Ends at once, silently, when the
// main thread no longer takes jobs.
void shortcut_register_thread(desktop::MainThread& main_thread, desktop::GlobalShortcuts& shortcuts,
                              const desktop::HotKey& key, const Pause& pause = sleep_pause);

// Starts the registration thread for `key` on a thread of `launch`, and again each time
// `shortcuts` tells that the key is lost. The key's texts must last as long as `shortcuts`, as
// kQuickSearchKey's do. Main thread only.
void hold_shortcut(desktop::MainThread& main_thread, desktop::GlobalShortcuts& shortcuts, const desktop::HotKey& key,
                   const state::ThreadLauncher& launch = state::launch_detached, const Pause& pause = sleep_pause);

// The facility's handler: a press toggles the panel, a release does nothing. Whichever key
// fired: only one is ever registered.
void shortcut_handler(const Desktop& desktop, const desktop::HotKey& key, desktop::KeyState state);

}  // namespace panel

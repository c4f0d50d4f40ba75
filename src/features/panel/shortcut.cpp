/*
 * Registers the global hot key from a worker thread by posting each attempt to the main thread and
 * blocking on a one-shot promise until that job answers. The loop retries with pauses and stops
 * early on success, a final error, or a main thread that refuses jobs. hold_shortcut starts this
 * loop once at once and again from the facility's lost-key callback. Presses reach
 * toggle_spotlight through shortcut_handler.
 */
#include "features/panel/shortcut.h"

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/stderr_log.h"

namespace panel {

void sleep_pause(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

void register_shortcut_on_main(desktop::GlobalShortcuts& shortcuts, const desktop::HotKey& key,
                               std::promise<RegisterAnswer>& answer) {
  // The facility's result becomes the answer directly: an empty optional means the key is now
  // held.
  answer.set_value(shortcuts.register_key(key));
}

namespace {

// The answer of one attempt; none as the error when the job was dropped unanswered.
struct Attempt {
  bool registered = false;
  std::optional<desktop::RegisterError> error;
};

// Posts one attempt; none when the main thread takes no more jobs.
std::optional<Attempt> attempt(desktop::MainThread& main_thread, desktop::GlobalShortcuts& shortcuts,
                               const desktop::HotKey& key) {
  // The promise sits behind a shared pointer so that the posted job, not this frame, owns the
  // sending end.
  auto channel = std::make_shared<std::promise<RegisterAnswer>>();
  std::future<RegisterAnswer> answer = channel->get_future();
  // The job holds the only sending end, so dropping it unrun breaks the channel.
  const bool posted = main_thread.post(
      [&shortcuts, key, channel = std::move(channel)] { register_shortcut_on_main(shortcuts, key, *channel); });
  // A refused post ends the whole retry loop through the caller.
  if (!posted) return std::nullopt;
  try {
    // Blocks until the main thread runs the job; a job destroyed unrun throws future_error (broken
    // promise) instead.
    RegisterAnswer error = answer.get();
    return Attempt{!error.has_value(), std::move(error)};
  } catch (const std::future_error&) {
    // Counts as a failure with no error text, so the loop pauses and tries again, and the next
    // post normally refuses.
    return Attempt{};
  }
}

}  // namespace

void shortcut_register_thread(desktop::MainThread& main_thread, desktop::GlobalShortcuts& shortcuts,
                              const desktop::HotKey& key, const Pause& pause) {
  // Pauses come only before attempts 2 to 31, so 30 pauses of 2 s give the 60 s of the give-up
  // message.
  for (int n = 1; n <= kRegisterAttempts; ++n) {
    if (n > 1) pause(kRegisterPause);
    const std::optional<Attempt> answer = attempt(main_thread, shortcuts, key);
    if (!answer) return;
    if (answer->registered) {
      if (n > 1) stderr_log::line("global shortcut registered on attempt " + std::to_string(n));
      return;
    }
    if (answer->error && answer->error->final) {
      stderr_log::line("could not register global shortcut: " + answer->error->text);
      return;
    }
    // A last attempt dropped unanswered carries no error, so nothing is logged.
    if (n == kRegisterAttempts && answer->error) {
      stderr_log::line("could not register global shortcut (gave up after 1 min): " + answer->error->text);
    }
  }
}

void hold_shortcut(desktop::MainThread& main_thread, desktop::GlobalShortcuts& shortcuts, const desktop::HotKey& key,
                   const state::ThreadLauncher& launch, const Pause& pause) {
  // The key, launcher and pause are copied in, but the main thread and facility are captured by
  // reference and must outlive every restart.
  auto start = [&main_thread, &shortcuts, key, launch, pause] {
    try {
      launch([&main_thread, &shortcuts, key, pause] { shortcut_register_thread(main_thread, shortcuts, key, pause); });
    } catch (const std::system_error& e) {  // called from the toolkit's signal too: nothing may leave
      stderr_log::line(std::string("could not register global shortcut: ") + e.what());
    }
  };
  // Installed before the first start so that a loss reported while the first thread runs already
  // triggers a restart.
  shortcuts.when_lost([start](const desktop::HotKey&, const desktop::RegisterError&) { start(); });
  start();
}

void shortcut_handler(const Desktop& desktop, const desktop::HotKey&, desktop::KeyState state) {
  // Releases are ignored, so one press toggles exactly once.
  if (state == desktop::KeyState::kPressed) toggle_spotlight(desktop);
}

}  // namespace panel

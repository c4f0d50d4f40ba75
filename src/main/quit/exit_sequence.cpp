#include "main/quit/exit_sequence.h"

#include <fcntl.h>
#include <sys/file.h>

#include <string>

#include "base/applog.h"
#include "base/platform.h"
#include "base/stderr_log.h"
#include "core/persist/persist.h"
#include "live/event_ids.h"

namespace quit {

std::optional<std::filesystem::path> shutdown_lock_path() {
  const auto folder = platform::app_folder();
  if (!folder) return std::nullopt;
  return *folder / ".shutdown.lock";
}

void mark_shutting_down() {
  const auto path = shutdown_lock_path();
  if (!path) return;
  // Close-on-exec: a successor started by a restart must not inherit the lock and wait for it.
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, platform::kPrivateFileMode);
  if (fd < 0) return;
  (void)::flock(fd, LOCK_EX | LOCK_NB);  // a second attempt of this process fails; that is fine
  // The descriptor stays open on purpose: the lock ends with the process.
}

int64_t monotonic_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void run_exit_sequence(state::AppState& state, const MonotonicMillis& now) {
  applog::applog("exit: saving index caches");
  const int64_t start = now();
  auto indexes = state.indexes.lock();
  for (const auto& [vol, index] : *indexes) {
    const persist::SaveResult saved = persist::save(index);
    if (saved.ok()) continue;
    stderr_log::root_line(index.root, "cache save failed: " + saved.error);
    applog::applog("exit: [" + index.root + "] cache save FAILED: " + saved.error);
  }
  applog::applog("exit: caches saved in " + std::to_string(now() - start) + " ms; goodbye");
  // Every position a cache holds is written now, so the rest of the id lease can go back.
  live::EventClock::process().settle();
}

}  // namespace quit

// Waiting for a quitting predecessor to release the shutdown lock before the application starts.
#pragma once
#include <filesystem>
#include <optional>

#include "main/entry/restart_wait.h"

namespace entry {

inline constexpr int kLockTries = 600;

// Opens `path` for writing (created 0600 when missing; the folder is not created) and tries up to
// `tries` times to take an exclusive non-blocking flock, releasing it at once on success and
// sleeping kPollMillis after each failure. True when the lock was obtained; a file that cannot be
// opened or a lock never obtained is not reported otherwise.
bool wait_for_shutdown_lock(const std::filesystem::path& path, const Sleep& sleep,
                            int tries = kLockTries);

}  // namespace entry

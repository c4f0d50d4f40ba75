// `hash_paths`: the content hashes of a list of files, read on a small pool of worker threads,
// for the duplicates view to tell real copies from files that only share a name and a size.
//
// Each worker lowers its own thread to utility priority (CPU and disk) before its first file,
// then claims paths one at a time from one atomic counter, so every path is hashed by exactly
// one worker and uneven files balance themselves. The workers share nothing else but the
// answer list, appended under one mutex in the order the files finish. The pool is joined before
// the call returns; the calling thread keeps its own priority and only waits.
//
// Hashing is hash_file's (same steps, same values, same messages: only regular files, opened
// without blocking); the command adds a progress report after every further 64 MiB of one file.
// A symbolic link is refused with its own message: the page asks whether the paths are copies
// of each other, and a link's bytes are another file's. A file that cannot be hashed gets its
// message, and so does a path that names no file (cut short, relative, with a NUL byte): one
// copy too deep to be named whole must not keep the others of its group from being verified.
// The command fails only when it is cancelled.
//
// Cancelling: every running command shares the cancel flag in `hash_token` (starting one stops
// none: the page verifies groups side by side). Once that flag is set, no worker claims another
// path and the file in hand stops within 1 MiB; the command answers "cancelled", as a cancelled
// audit does, and no path read in part is ever answered as hashed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "features/analysis/hash_file.h"
#include "app/reply/answer.h"
#include "app/state/events.h"

namespace dupes {

// One answered path: its hash on success, its message on failure (the other one empty).
// Written as the JSON array [path, hash, message].
struct HashAnswer {
  std::string path;
  std::string hash;
  std::string message;

  bool operator==(const HashAnswer&) const = default;
};

void append_json(std::string& out, const HashAnswer& answer);

// Told the whole MiB read so far of one file, on the worker thread that reads it.
using HashProgress = std::function<void(uint64_t mb, const std::string& path)>;

inline constexpr uint64_t kProgressStep = uint64_t(64) << 20;

struct HashJob {
  std::vector<std::string> paths = {};
  HashProgress progress = nullptr;
  analysis::OnlineOnlyTest online_only = nullptr;  // none: no file is online-only
  unsigned workers = 0;  // 0: the online processors, at most 8 (4 when unknown)
  const std::atomic<bool>* cancel = nullptr;  // none: every path is hashed
};

// Every path of the job once per occurrence, in the order the workers finished them; once
// cancelled, the paths finished so far (a path whose read the cancel cut short has no hash).
std::vector<HashAnswer> hash_paths(const HashJob& job);

// The "hash-progress" payload: {"mb": mb, "path": path}.
std::string hash_progress_payload(uint64_t mb, const std::string& path);

// The command: hashes the paths with progress sent to the pages as "hash-progress", under the
// cancel flag of `hash_token`.
reply::Answer hash_paths_command(const state::App& app, std::vector<std::string> paths);

}  // namespace dupes

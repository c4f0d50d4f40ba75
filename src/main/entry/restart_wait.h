// Waiting for a predecessor process: a successor started with "--restart-wait <pid>" lets the
// process that started it end first, so that the two never run the application at once.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace entry {

inline constexpr int kPredecessorPolls = 300;
inline constexpr int kPollMillis = 100;

// Decimal digits with an optional leading "+", at most 4294967295; none otherwise.
std::optional<uint32_t> parse_pid(const std::string& text);

// True while the process still exists (the real one: kill with signal 0 succeeds).
using Probe = std::function<bool(uint32_t pid)>;
// Sleeps the given milliseconds (the real one resumes after signals).
using Sleep = std::function<void(int millis)>;

bool process_alive(uint32_t pid);
void sleep_millis(int millis);

// Polls up to kPredecessorPolls times, sleeping kPollMillis after each live probe; after the last
// sleep writes "previous instance (pid <pid>) still running after 30 s\n" to `err`.
void wait_for_predecessor(uint32_t pid, const Probe& alive, const Sleep& sleep, std::ostream& err);

// When args name "--restart-wait" with an operand (args[0] being the program), runs the wait for
// a valid pid and returns true: the caller then starts normally, whatever follows.
bool handle_restart_wait(const std::vector<std::string>& args, const Probe& alive,
                         const Sleep& sleep, std::ostream& err);

}  // namespace entry

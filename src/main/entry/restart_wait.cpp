// The predecessor wait of a successor process and the parsing of its process number.
#include "main/entry/restart_wait.h"

#include <signal.h>

#include <cerrno>
#include <ctime>

namespace entry {

std::optional<uint32_t> parse_pid(const std::string& text) {
  // "" and a lone "+" both leave no digits and give none.
  std::size_t i = (!text.empty() && text[0] == '+') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so the value never exceeds 4294967295 * 10 + 9 and cannot wrap in
    // 64 bits. "4294967296" gives none.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Signal 0 sends nothing. kill also fails for another user's process (EPERM), which then reads as
// gone.
bool process_alive(uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

void sleep_millis(int millis) {
  // For example, 1500 ms becomes {1, 500000000}.
  timespec left{millis / 1000, static_cast<long>(millis % 1000) * 1000000L};
  // nanosleep writes the time still left into `left`, so an interrupted sleep resumes for the
  // remainder.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void wait_for_predecessor(uint32_t pid, const Probe& alive, const Sleep& sleep, std::ostream& err) {
  // 300 polls of 100 ms make the 30 s in the message.
  for (int poll = 0; poll < kPredecessorPolls; ++poll) {
    if (!alive(pid)) return;
    sleep(kPollMillis);
  }
  err << "previous instance (pid " << pid << ") still running after 30 s\n";
  err.flush();
}

bool handle_restart_wait(const std::vector<std::string>& args, const Probe& alive,
                         const Sleep& sleep, std::ostream& err) {
  if (args.size() < 3 || args[1] != "--restart-wait") return false;
  // An invalid pid skips the wait, yet the result is still true.
  if (const auto pid = parse_pid(args[2])) wait_for_predecessor(*pid, alive, sleep, err);
  return true;
}

}  // namespace entry

/*
 * Appends one stamped line to updater.log in a given folder, creating the folder first and
 * renaming a large log aside before opening it. applog() supplies the application folder and the
 * current time, and append_line does the work, so tests can pass their own folder and clock.
 */
#include "base/applog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/platform.h"

namespace applog {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

constexpr off_t kRotateAtBytes = 1024 * 1024 + 1;

// "YYYY-MM-DD HH:MM:SSZ" in the proleptic Gregorian calendar.
std::string stamp(system_clock::time_point now) {
  using namespace std::chrono;
  // Example: 90,061 seconds after the epoch floors to day 1, 1970-01-02, and the remaining 3,661
  // seconds print as 01:01:01.
  sys_seconds secs = floor<seconds>(now);
  if (secs < sys_seconds{}) secs = sys_seconds{};
  sys_days day = floor<days>(secs);
  year_month_day date{day};
  hh_mm_ss time{secs - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buf;
}

// A failed rename is ignored: the line then goes to the large file.
void rotate_if_large(const fs::path& log) {
  struct stat st;
  // A log that cannot be stat'ed, such as a missing one, also returns here. Example: 1,048,576
  // bytes stays in place, while 1,048,577 is renamed.
  if (::stat(log.c_str(), &st) != 0 || st.st_size < kRotateAtBytes) return;
  fs::path old = log;
  old += ".1";
  ::rename(log.c_str(), old.c_str());
}

}  // namespace

void applog(std::string_view message) {
  if (auto folder = platform::app_folder()) append_line(*folder, message, system_clock::now());
}

void append_line(const fs::path& folder, std::string_view message, system_clock::time_point now) {
  if (!platform::make_private_dirs(folder)) return;
  fs::path log = folder / "updater.log";
  rotate_if_large(log);
  int fd =
      ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, platform::kPrivateFileMode);
  if (fd < 0) return;
  std::string line = stamp(now) + " [" + std::to_string(::getpid()) + "] ";
  line += message;
  line += '\n';
  // The result is not checked, so a failed write drops the line.
  [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace applog

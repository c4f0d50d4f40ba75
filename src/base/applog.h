// The diagnostic log: "updater.log" in the application folder, one line per lifecycle or update
// event, read after the fact to diagnose problems.
//
// Line format: "YYYY-MM-DD HH:MM:SSZ [pid] message\n", the time in UTC.
//
// Invariants:
// - Logging never fails as seen by the caller and never shows anything: every problem (no home
//   folder, folder or file not creatable, rotation or write failing) just drops the line.
// - No lock: each line is opened, written as one O_APPEND write and closed, so lines of threads
//   and of a predecessor process writing during a restart never mix within a line.
// - A log of at least 1,048,577 bytes is renamed to "updater.log.1" (replacing an older one)
//   before the next line; the test runs before each line, so a log may end slightly over 1 MiB.
// It opens the file for every line: meant for a few lines a minute, not per file or per event.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace applog {

// Appends `message` (a text without a line feed) to the log in the application folder, stamped
// with the current time.
void applog(std::string_view message);

// The same in `folder`, stamped with `now` (clamped to 1970-01-01 00:00:00 UTC).
void append_line(const std::filesystem::path& folder, std::string_view message,
                 std::chrono::system_clock::time_point now);

}  // namespace applog

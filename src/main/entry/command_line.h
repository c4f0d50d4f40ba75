// The command line as the program takes it, checked before anything else happens.
//
//   seekwell [--hidden] [WORD...]      the application; --hidden keeps its main window hidden
//   seekwell --hash FILE               a console mode (main/console/console_modes.h): its words
//   seekwell --bench PATH [WORD...]    after it are its own
//   seekwell --restore
//   seekwell --help | -h               the usage on standard output, status 0
//   seekwell --version                 the version line on standard output, status 0
//
// A restart's successor is started "--restart-wait PID" followed by the application's words.
// The application's words that are no options go to a running instance with the rest of its
// command line. Anything else - an unknown option, a mode without its operand or after another
// word - is a usage error: one line "seekwell: ..." and the usage on standard error, status 2,
// and nothing starts (no log, no lock, no hand-over to a running instance): a mistyped option
// must not start the program, which without a display would then wait silently for a signal.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace entry {

inline constexpr int kUsageErrorStatus = 2;

enum class Asked { kRun, kHelp, kVersion, kUsageError };

struct CommandLine {
  Asked asked;
  std::string error;  // the usage error's line, without "seekwell: " and the line feed
};

// args as the command line gave them, argument 0 being the program (possibly none at all).
CommandLine read_command_line(const std::vector<std::string>& args);

// The usage, ending in a line feed.
std::string usage_text();

// "seekwell <version>" with its line feed.
std::string version_line();

// Writes what the command line asks for when it is not a run (the usage or the version on `out`,
// a usage error on `err`) and returns the exit status; none when the program is to run.
std::optional<int> answer_command_line(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace entry

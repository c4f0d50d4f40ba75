/*
 * Reads the command line before anything starts and answers help, version and usage errors itself.
 * read_command_line looks at args[1] first: a console mode word takes the whole line, with only
 * its operand's presence checked; "--restart-wait" has its PID skipped; otherwise the
 * application's words are scanned from args[1] on. answer_command_line turns that reading into
 * output and an exit status, or into none when the program is to run.
 */
#include "main/entry/command_line.h"

#include <algorithm>

#include "app/config/app_context.h"
#include "main/console/console_modes.h"
#include "main/setup/setup_step.h"

namespace entry {

namespace {

constexpr std::string_view kRestartWait = "--restart-wait";

constexpr std::string_view kUsage =
    "Usage: seekwell [--hidden]\n"
    "       seekwell --hash FILE\n"
    "       seekwell --bench PATH [save | watch | WORD...]\n"
    "       seekwell --restore\n"
    "       seekwell --help | --version\n"
    "\n"
    "Finds files by name, shows where disk space goes, finds duplicate files and audits\n"
    "folders. With a display it opens its window, a tray icon and the Alt+Space quick-search\n"
    "panel; without one it serves its pages on 127.0.0.1 and prints the path of a private file\n"
    "holding their address.\n"
    "\n"
    "  --hidden       start with the main window hidden, as the login item does\n"
    "  --hash FILE    print the content hash of FILE and end\n"
    "  --bench PATH   scan PATH, print what the scan found and end; \"save\" after PATH writes\n"
    "                 the index cache, \"watch\" follows the disk for 15 s, other words (the\n"
    "                 first \"walkstd\": the portable walker) are a query timed over the index\n"
    "  --restore      load every cached index as a start does, print the figures and end\n"
    "  -h, --help     print this help and end\n"
    "  --version      print the version and end\n";

// A lone "-" is no option, so it passes as a word for a running instance.
bool is_option(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

// Null when no mode word matches `word`.
const console::ModeWord* mode_named(std::string_view word) {
  const auto modes = console::mode_words();
  const auto found = std::ranges::find(modes, word, &console::ModeWord::word);
  return found == modes.end() ? nullptr : &*found;
}

CommandLine usage_error(std::string line) { return {Asked::kUsageError, std::move(line)}; }

CommandLine needs_operand(std::string_view option, std::string_view operand) {
  return usage_error("option '" + std::string(option) + "' needs " + std::string(operand));
}

// The application's words from `first` on: options it knows, and words that are no options.
CommandLine read_app_words(const std::vector<std::string>& args, size_t first) {
  // Only the first option decides, since each option branch returns. Words that are no options,
  // and "--hidden", are skipped. So {"seekwell", "--hidden", "x", "--bogus", "--help"} gives
  // "unknown option '--bogus'", while "--help --bogus" gives the help.
  for (size_t i = first; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (!is_option(word) || word == setup::kHiddenArg) continue;
    if (word == "--help" || word == "-h") return {Asked::kHelp, {}};
    if (word == "--version") return {Asked::kVersion, {}};
    // A mode word or "--restart-wait" is only read in args[1]; met here, later on, it is
    // misplaced.
    if (mode_named(word) != nullptr || word == kRestartWait)
      return usage_error("option '" + word + "' must come first");
    return usage_error("unknown option '" + word + "'");
  }
  return {Asked::kRun, {}};
}

}  // namespace

CommandLine read_command_line(const std::vector<std::string>& args) {
  // No arguments, or only the program, is a plain run.
  if (args.size() < 2) return {Asked::kRun, {}};
  if (const console::ModeWord* mode = mode_named(args[1])) {
    // "seekwell --hash" alone gives "option '--hash' needs " followed by the mode's operand text.
    // The words after a mode are its own and are not checked here.
    if (!mode->operand.empty() && args.size() < 3) return needs_operand(mode->word, mode->operand);
    return {Asked::kRun, {}};
  }
  // Starts at 1, so args[1] itself is checked as an application word.
  if (args[1] != kRestartWait) return read_app_words(args, 1);
  // The PID is not validated here; a malformed one still reaches a run, and handle_restart_wait
  // then skips the wait.
  if (args.size() < 3) return needs_operand(kRestartWait, "PID");
  // Index 2 is the PID, so the application's words begin at 3.
  return read_app_words(args, 3);
}

std::string usage_text() { return std::string(kUsage); }

std::string version_line() { return "seekwell " + std::string(config::kVersion) + "\n"; }

std::optional<int> answer_command_line(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const CommandLine line = read_command_line(args);
  switch (line.asked) {
    case Asked::kRun:
      return std::nullopt;
    case Asked::kHelp:
      out << usage_text() << std::flush;
      return 0;
    case Asked::kVersion:
      out << version_line() << std::flush;
      return 0;
    case Asked::kUsageError:
      err << "seekwell: " << line.error << "\n" << usage_text() << std::flush;
      return kUsageErrorStatus;
  }
  // Reached only with a value outside the four Asked cases.
  return std::nullopt;
}

}  // namespace entry

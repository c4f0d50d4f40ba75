// The console modes of the program, recognised from the command line before anything else.
//
// Argument 1 chooses the mode, compared exactly; a mode word elsewhere has no effect. A mode
// that lacks its operand is no mode: the program starts normally. "--restore" has no operand and
// ignores any further words. A console mode prints to the terminal and ends; it opens no window,
// writes no diagnostic log and takes no lock.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace console {

enum class Mode {
  kNone,     // start the application
  kHash,     // "--hash" FILE
  kBench,    // "--bench" PATH [words]
  kRestore,  // "--restore"
};

// A mode's word and the operand it needs (empty: none), as the usage names it.
struct ModeWord {
  std::string_view word;
  std::string_view operand;
  Mode mode;
};

// Every mode, in the order the usage lists them.
std::span<const ModeWord> mode_words();

// args as the command line gave them, argument 0 being the program (possibly none at all).
Mode mode_of(const std::vector<std::string>& args);

// Runs the console mode that args name, writing to standard output and standard error. False
// when they name none.
bool run_console_mode(const std::vector<std::string>& args);

}  // namespace console

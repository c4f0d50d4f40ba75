// What the process does with its command line: the answer to a command line that asks for help or
// the version or is mistaken (command_line.h), a console mode, or the application after the
// predecessor wait, the start-up log lines and the shutdown-lock wait.
#pragma once
#include <string>
#include <vector>

namespace entry {

// args as the command line gave them, argument 0 being the program (possibly none at all).
// Returns the process exit status.
int start(const std::vector<std::string>& args);

// What a command line starts: a successor ("--restart-wait" and an operand) always starts the
// application; otherwise a console mode when argument 1 names one with its operand.
enum class Launch { kConsole, kApp };
Launch launch_of(const std::vector<std::string>& args);

// The steps before the application runs: start-up log line, shutdown-lock wait, second log line.
void prepare_start(const std::vector<std::string>& args);

}  // namespace entry

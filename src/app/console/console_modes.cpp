/*
 * Decides whether the command line asks for a console mode and runs it. The return value tells the
 * caller whether start-up should stop there.
 */
#include "app/console/console_modes.h"

#include <iostream>

#include "app/console/bench_mode.h"

namespace console {

Mode mode_of(const std::vector<std::string>& args) {
  // The flag counts only when a path follows it.
  if (args.size() >= 3 && args[1] == "--bench") return Mode::kBench;
  return Mode::kNone;
}

bool run_console_mode(const std::vector<std::string>& args) {
  switch (mode_of(args)) {
    case Mode::kBench:
      run_bench(args, std::cout, std::cerr);
      return true;
    case Mode::kNone:
      break;
  }
  return false;
}

}  // namespace console

#include "main/console/console_modes.h"

#include <iostream>

#include "main/console/bench_mode.h"
#include "features/analysis/hash_mode.h"
#include "main/console/restore_mode.h"
#include "live/event_ids.h"

namespace console {

namespace {

// A mode word, and how many arguments (program and word included) it needs.
struct ModeRow {
  const char* word;
  size_t min_args;
  Mode mode;
};

constexpr ModeRow kModes[] = {
    {"--hash", 3, Mode::kHash},
    {"--bench", 3, Mode::kBench},
    {"--restore", 2, Mode::kRestore},
};

}  // namespace

Mode mode_of(const std::vector<std::string>& args) {
  for (const ModeRow& row : kModes)
    if (args.size() >= row.min_args && args[1] == row.word) return row.mode;
  return Mode::kNone;
}

bool run_console_mode(const std::vector<std::string>& args) {
  switch (mode_of(args)) {
    case Mode::kHash:
      analysis::run_hash_mode(args[2], std::cout);
      return true;
    case Mode::kBench:
      run_bench(args, std::cout, std::cerr);
      live::EventClock::process().settle();  // the next run's ids follow the clock again
      return true;
    case Mode::kRestore:
      run_restore(std::cout);
      live::EventClock::process().settle();
      return true;
    case Mode::kNone:
      break;
  }
  return false;
}

}  // namespace console

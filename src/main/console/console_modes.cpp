/*
 * Recognises a console mode from argument 1 by scanning the mode table in order, then runs it on
 * standard output and standard error; after the bench and restore runs the process's event clock
 * is settled.
 */
#include "main/console/console_modes.h"

#include <iostream>

#include "main/console/bench_mode.h"
#include "features/analysis/hash_mode.h"
#include "main/console/restore_mode.h"
#include "live/event_ids.h"

namespace console {

namespace {

constexpr ModeWord kModes[] = {
    {"--hash", "FILE", Mode::kHash},
    {"--bench", "PATH", Mode::kBench},
    {"--restore", "", Mode::kRestore},
};

}  // namespace

std::span<const ModeWord> mode_words() { return kModes; }

Mode mode_of(const std::vector<std::string>& args) {
  for (const ModeWord& row : kModes) {
    // The program, the word and its operand when it has one.
    const size_t needed = row.operand.empty() ? 2 : 3;
    // The size check comes first, so args[1] and, for a mode with an operand, args[2] exist; for
    // example {program, "--hash"} needs 3 and stays kNone.
    if (args.size() >= needed && args[1] == row.word) return row.mode;
  }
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

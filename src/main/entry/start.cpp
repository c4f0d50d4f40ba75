// Process start-up in order: the command line's check, predecessor wait or console mode, log
// lines, lock wait, the run.
#include "main/entry/start.h"

#include <iostream>

#include "base/applog.h"
#include "base/memory_policy.h"
#include "main/console/console_modes.h"
#include "main/entry/command_line.h"
#include "main/entry/app_run.h"
#include "main/entry/lock_wait.h"
#include "main/entry/restart_wait.h"
#include "main/entry/startup_log.h"
#include "main/quit/exit_sequence.h"

namespace entry {

void prepare_start(const std::vector<std::string>& args) {
  applog::applog(startup_line(args));
  if (const auto lock = quit::shutdown_lock_path()) wait_for_shutdown_lock(*lock, sleep_millis);
  applog::applog(kPredecessorDoneLine);
}

Launch launch_of(const std::vector<std::string>& args) {
  if (args.size() >= 3 && args[1] == "--restart-wait") return Launch::kApp;
  return console::mode_of(args) == console::Mode::kNone ? Launch::kApp : Launch::kConsole;
}

int start(const std::vector<std::string>& args) {
  if (const std::optional<int> answered = answer_command_line(args, std::cout, std::cerr)) return *answered;
  memory_policy::return_large_blocks_at_once();
  // A successor always starts normally, whatever follows its process number.
  handle_restart_wait(args, process_alive, sleep_millis, std::cerr);
  if (launch_of(args) == Launch::kConsole) {
    console::run_console_mode(args);
    return 0;
  }
  // Before any thread exists, so that only the main thread's sigwait receives them.
  block_stop_signals();
  prepare_start(args);
  return run_app(args);
}

}  // namespace entry

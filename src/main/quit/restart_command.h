// Ending the application from a page. Quitting asks for the ordinary exit (exit saves and
// shutdown lock included), as the tray's quit does: a desktop without a tray has no other way.
// Restarting: a successor process is started with "--restart-wait <pid>" and this process then
// exits the ordinary way, while the successor waits for it to end and for the lock before it
// starts (main/entry: restart_wait.h, lock_wait.h).
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/reply/answer.h"

namespace quit {

// What a restart needs of the system; tests replace each part.
struct Relauncher {
  // The running program's file, or the system's error text.
  std::function<std::variant<std::string, std::string>()> program_path;
  // Starts the program with the arguments, not waited for; the system's error text on failure.
  std::function<std::optional<std::string>(const std::string& program, const std::vector<std::string>& args)> spawn;
  // Asks the application to exit with status 0.
  std::function<void()> request_exit;
};

// The real one: /proc/self/exe, posix_spawn with the standard streams inherited, every other
// descriptor closed and an empty signal mask (the stop signals are blocked here), and SIGTERM
// to this process.
Relauncher system_relauncher();

// The restart_app command: the log line "restart_app: spawning successor with --restart-wait",
// then null, or the path's error text alone, or "could not relaunch: {}".
reply::Answer restart_app(const Relauncher& relauncher = system_relauncher());

// The quit_app command: the log line "quit_app: exiting", the exit asked for, then null.
reply::Answer quit_app(const Relauncher& relauncher = system_relauncher());

}  // namespace quit

/*
 * Builds the real relauncher from the running program's path, a detached posix_spawn and a SIGTERM
 * to this very process, along with the two commands that use it. restart_app resolves the program
 * and spawns it with "--restart-wait" and this process's id, and asks for the exit only once that
 * spawn has succeeded. quit_app only asks for the exit.
 */
#include "main/quit/restart_command.h"

#include <signal.h>
#include <spawn.h>
#include <cstring>
#include <unistd.h>

#include <cerrno>

#include "base/applog.h"
#include "base/own_program.h"

extern char** environ;

namespace quit {

namespace {

// Both alternatives have the same type, so they are told apart by index alone: 0 is the path, 1
// the text of whatever errno holds after own_program gave none.
std::variant<std::string, std::string> running_program() {
  if (std::optional<std::string> program = platform::own_program())
    return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(*program));
  return std::variant<std::string, std::string>(std::in_place_index<1>, std::strerror(errno));
}

std::optional<std::string> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  // The mask is set explicitly because the stop signals are blocked in this process, and a spawned
  // child would otherwise inherit that mask and never see SIGTERM.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  // Only the standard streams go across. Not every descriptor of this process is close-on-exec:
  // the HTTP server's accepted connections are not, and a successor holding them would keep the
  // pages' connections open after this process has gone.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn reports failure through its return value rather than errno, so the text comes from
  // rc.
  if (rc != 0) return std::string(std::strerror(rc));
  return std::nullopt;
}

}  // namespace

Relauncher system_relauncher() {
  // The exit goes through SIGTERM, so it takes the same path as any stop signal, the one the main
  // thread's sigwait receives.
  return {running_program, spawn_detached, [] { ::kill(::getpid(), SIGTERM); }};
}

reply::Answer restart_app(const Relauncher& relauncher) {
  applog::applog("restart_app: spawning successor with --restart-wait");
  auto program = relauncher.program_path();
  if (program.index() == 1) return reply::Answer::failure(std::get<1>(program));
  // The successor gets this process's id so that it can wait for this process to end.
  const std::vector<std::string> args{"--restart-wait", std::to_string(::getpid())};
  if (auto error = relauncher.spawn(std::get<0>(program), args)) {
    return reply::Answer::failure("could not relaunch: " + *error);
  }
  // The exit is asked for only after a successful spawn; a failed spawn leaves this process
  // running and reports the error.
  relauncher.request_exit();
  return reply::Answer::null();
}

reply::Answer quit_app(const Relauncher& relauncher) {
  applog::applog("quit_app: exiting");
  relauncher.request_exit();
  return reply::Answer::null();
}

}  // namespace quit

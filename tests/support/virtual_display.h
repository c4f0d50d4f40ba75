// A virtual X server (Xvfb) on a display of its own choosing, for the tests that need a display:
// they never use the desktop of whoever runs them, and they run where there is none (CI).
// The server stops with the object, or before when told. It never resets: by default an X server
// resets when its last client leaves, and drops whatever client is still in its handshake then,
// so a program connecting just as a short-lived xdotool or import ends would find no display.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/child_process.h"

namespace testing_support {

class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addclose(&files, fds[0]);
    pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                  "-noreset"},
                 {}, &files);
    posix_spawn_file_actions_destroy(&files);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (pid_ > 0 && !number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() { stop(); }

  // Stops the server now, as the end of a session does, under whatever still uses it.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }  // empty when the server did not start

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace testing_support

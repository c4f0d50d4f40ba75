// A helper program of our own run as a child process: it reads a file given as its standard
// input and answers on a pipe from its standard output.
//
// The child gets exactly three descriptors: the file (standard input), the pipe's write end
// (standard output) and /dev/null (standard error); every other descriptor of this process stays
// behind, whether or not it is close-on-exec (other threads open descriptors at any time). Its
// signal mask is empty and every signal has its default action. The pipe's read end belongs to
// this object.
//
// The object is the child's one owner: it is reaped exactly once, by wait() or by kill(), and
// the destructor kills and reaps a child that is still there, so no early return or exception
// leaves a running helper or a zombie behind. Started from a worker thread, the child's parent is
// that thread: a helper that asks for a death signal (PR_SET_PDEATHSIG) dies with it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace platform {

class HelperProcess {
 public:
  // Starts `program` (a path, not looked up) with `args` after its name; none when it cannot be
  // started, with the reason in `error`.
  static std::optional<HelperProcess> start(const std::string& program, const std::vector<std::string>& args,
                                            int input_fd, std::string* error = nullptr);

  HelperProcess(HelperProcess&& other) noexcept;
  HelperProcess& operator=(HelperProcess&&) = delete;
  HelperProcess(const HelperProcess&) = delete;
  ~HelperProcess();

  pid_t pid() const { return pid_; }
  // The read end of the pipe from the child's standard output (close-on-exec, blocking).
  int output() const { return output_.get(); }

  // Waits for the child to end; its status as waitpid gives it, none when it cannot be waited
  // for (someone else reaped it).
  std::optional<int> wait();
  // Kills the child (SIGKILL) and reaps it.
  void kill();

 private:
  HelperProcess(pid_t pid, UniqueFd output) : pid_(pid), output_(std::move(output)) {}
  pid_t pid_;  // -1 once reaped
  UniqueFd output_;
};

}  // namespace platform

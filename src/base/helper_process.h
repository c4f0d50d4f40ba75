// A helper program of our own run as a child process, talked to over a Unix stream socket (which
// can carry descriptors as well as bytes).
//
// The child gets exactly three descriptors: its end of the socket as standard input and output,
// and /dev/null as standard error; every other descriptor of this process stays behind, whether
// or not it is close-on-exec (other threads open descriptors at any time). Its signal mask is
// empty and every signal has its default action. This process's end of the socket belongs to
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
                                            std::string* error = nullptr);

  HelperProcess(HelperProcess&& other) noexcept;
  HelperProcess& operator=(HelperProcess&&) = delete;
  HelperProcess(const HelperProcess&) = delete;
  ~HelperProcess();

  pid_t pid() const { return pid_; }
  // This process's end of the socket (close-on-exec, blocking).
  int channel() const { return channel_.get(); }

  // Waits for the child to end; its status as waitpid gives it, none when it cannot be waited
  // for (someone else reaped it).
  std::optional<int> wait();
  // Kills the child (SIGKILL) and reaps it.
  void kill();

  // The child's bounds, moved by this process: a confined child cannot move its own. Sets the
  // child's soft limit of `resource` (RLIMIT_AS, RLIMIT_CPU) to `value`, at most its hard limit;
  // false when it cannot be set (the child is gone).
  bool set_soft_limit(int resource, uint64_t value) const;
  // The processor time the child has used, in whole seconds; none when it cannot be read.
  std::optional<uint64_t> processor_seconds() const;
  // The size of the child's address space, which RLIMIT_AS bounds; none when it cannot be read.
  std::optional<uint64_t> address_space() const;

 private:
  HelperProcess(pid_t pid, UniqueFd channel) : pid_(pid), channel_(std::move(channel)) {}
  pid_t pid_;  // -1 once reaped
  UniqueFd channel_;
};

// Sends one descriptor over a Unix socket, with one byte of data; false when the send fails.
bool send_descriptor(int socket, int fd);

// Receives a descriptor sent by send_descriptor (close-on-exec); -1 at the end of the stream, on
// a failure, or when the message carried none.
int receive_descriptor(int socket);

}  // namespace platform

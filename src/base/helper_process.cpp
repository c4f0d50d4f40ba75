/*
 * Runs a helper program as a child joined to this process by a Unix socket pair, and passes
 * descriptors over such sockets. start() sets the child's descriptors and signal state through
 * posix_spawn actions and attributes. It keeps one end of the pair in the returned object and
 * closes the other when it returns. The object then reaps the child through wait() or kill(),
 * moves its limits with prlimit, and reads its processor time from its CPU clock and its size from
 * /proc statm.
 */
#include "base/helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <utility>

#include "base/regular_file.h"

// The child gets this process's environment as it is.
extern char** environ;

namespace platform {

namespace {

// The spawn settings, released however start() returns.
struct SpawnSetup {
  SpawnSetup() {
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
  }
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attributes;
};

// Default actions are needed as well as the empty mask, because a signal ignored here would stay
// ignored across the exec.
void clean_signals(posix_spawnattr_t& attributes) {
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

pid_t reap(pid_t pid, int& status) {
  pid_t got;
  do got = ::waitpid(pid, &status, 0);
  while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace

std::optional<HelperProcess> HelperProcess::start(const std::string& program, const std::vector<std::string>& args,
                                                  std::string* error) {
  int ends[2];
  // Both ends are close-on-exec, so no other child started meanwhile inherits them. The copies
  // that dup2 makes at 0 and 1 in the child do not carry that flag.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    if (error) *error = std::strerror(errno);
    return std::nullopt;
  }
  UniqueFd ours(ends[0]);
  // This end is closed when start returns, after the spawn, so this process holds only its own
  // end.
  const UniqueFd theirs(ends[1]);

  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.files, theirs.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.files, theirs.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&setup.files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&setup.files, STDERR_FILENO + 1);
  clean_signals(setup.attributes);

  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &setup.files, &setup.attributes, argv.data(), environ);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) {
    if (error) *error = std::strerror(rc);
    return std::nullopt;
  }
  return HelperProcess(pid, std::move(ours));
}

// The moved-from object holds -1, so its destructor does nothing.
HelperProcess::HelperProcess(HelperProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), channel_(std::move(other.channel_)) {}

HelperProcess::~HelperProcess() { kill(); }

std::optional<int> HelperProcess::wait() {
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  // pid_ is cleared before the wait, so a failed wait is not repeated by a later kill or by the
  // destructor.
  const bool reaped = reap(std::exchange(pid_, -1), status) > 0;
  return reaped ? std::optional<int>(status) : std::nullopt;
}

void HelperProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  reap(pid_, status);
  pid_ = -1;
}

bool HelperProcess::set_soft_limit(int resource, uint64_t value) const {
  rlimit now{};
  if (pid_ <= 0 || ::prlimit(pid_, __rlimit_resource(resource), nullptr, &now) != 0) return false;
  // Example: a value of 8 GiB against a hard limit of 4 GiB sets the soft limit to 4 GiB. The hard
  // limit is kept.
  const rlimit moved{std::min(rlim_t(value), now.rlim_max), now.rlim_max};
  return ::prlimit(pid_, __rlimit_resource(resource), &moved, nullptr) == 0;
}

std::optional<uint64_t> HelperProcess::processor_seconds() const {
  clockid_t clock{};
  timespec used{};
  if (pid_ <= 0 || ::clock_getcpuclockid(pid_, &clock) != 0 || ::clock_gettime(clock, &used) != 0) return std::nullopt;
  // Nanoseconds are dropped, so 2.9 seconds reads as 2.
  return uint64_t(used.tv_sec);
}

std::optional<uint64_t> HelperProcess::address_space() const {
  if (pid_ <= 0) return std::nullopt;
  const std::optional<RegularFile> statm = RegularFile::open("/proc/" + std::to_string(pid_) + "/statm");
  char text[128];
  const ssize_t got = statm ? read_some(statm->fd(), text, sizeof text - 1) : -1;
  if (got <= 0) return std::nullopt;
  uint64_t pages = 0;
  // The first field of statm is the total size in pages, and from_chars stops at the space after
  // it. Example: 2048 pages of 4096 bytes give 8,388,608.
  const auto [end, error] = std::from_chars(text, text + got, pages);
  if (error != std::errc() || end == text) return std::nullopt;
  return pages * uint64_t(::sysconf(_SC_PAGESIZE));
}

namespace {

// One byte of data with room for one descriptor, as both ends of a hand-over use it.
struct DescriptorMessage {
  // The header points into this object, so copying is deleted.
  DescriptorMessage() {
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
  }
  DescriptorMessage(const DescriptorMessage&) = delete;
  DescriptorMessage& operator=(const DescriptorMessage&) = delete;

  char byte = 'D';
  iovec data{&byte, 1};
  // Aligned for CMSG_FIRSTHDR and sized for one int.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr header{};
};

}  // namespace

bool send_descriptor(int socket, int fd) {
  DescriptorMessage message;
  cmsghdr* rights = CMSG_FIRSTHDR(&message.header);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(rights), &fd, sizeof(int));
  ssize_t sent;
  // MSG_NOSIGNAL makes a closed peer give an error instead of raising SIGPIPE.
  do sent = ::sendmsg(socket, &message.header, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent == 1;
}

int receive_descriptor(int socket) {
  DescriptorMessage message;
  ssize_t got;
  // MSG_CMSG_CLOEXEC marks the received descriptor close-on-exec at once, so it does not leak
  // across an exec in another thread.
  do got = ::recvmsg(socket, &message.header, MSG_CMSG_CLOEXEC);
  while (got < 0 && errno == EINTR);
  // Zero bytes means the peer closed the stream.
  if (got != 1) return -1;
  const cmsghdr* rights = CMSG_FIRSTHDR(&message.header);
  if (rights == nullptr || rights->cmsg_level != SOL_SOCKET || rights->cmsg_type != SCM_RIGHTS ||
      rights->cmsg_len != CMSG_LEN(sizeof(int)))
    return -1;
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(rights), sizeof(int));
  return fd;
}

}  // namespace platform

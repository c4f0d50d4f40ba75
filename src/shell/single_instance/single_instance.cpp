#include "shell/single_instance/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "base/unique_fd.h"
#include "shell/page_address.h"
#include "shell/single_instance/wire.h"

namespace single_instance {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
constexpr const char* kWhereName = "instance.where";
constexpr char kAck = 'K';
// A stalled peer must not hold up the listener, nor a wedged instance the second launch.
constexpr int kPeerTimeoutSeconds = 5;
constexpr int kClaimTries = 50;
constexpr auto kClaimPause = std::chrono::milliseconds(100);

using platform::UniqueFd;

platform::EnvLookup real_env() {
  return [](const char* name) -> const char* { return std::getenv(name); };
}

std::optional<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  if (!path.is_absolute() || path.string().size() >= sizeof address.sun_path) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.string().size() + 1);
  return address;
}

// Where the listener goes: the sockets' folder, else the home when the path is too long there.
std::optional<sockaddr_un> listening_address(const Place& place) {
  if (auto address = socket_address(place.sockets / kSocketName)) return address;
  return socket_address(place.home / kSocketName);
}

// Where the running instance listens, as its record says, when that is a socket of ours in a
// folder of our own; none otherwise.
std::optional<sockaddr_un> recorded_address(const Place& place, uid_t user) {
  if (platform::private_folder_fault(place.home, user)) return std::nullopt;
  const std::optional<std::string> recorded = platform::read_own_file(place.home / kWhereName, user);
  if (!recorded) return std::nullopt;
  const fs::path socket(*recorded);
  if (socket.filename() != kSocketName || platform::private_folder_fault(socket.parent_path(), user)) {
    return std::nullopt;
  }
  return socket_address(socket);
}

// The folder must be ours and closed to everyone else before a lock or socket goes in it.
bool private_dir_ready(const fs::path& dir) {
  return platform::make_private_dirs(dir) && !platform::foreign_folder_fault(dir, ::geteuid()) &&
         !platform::private_folder_fault(dir, ::geteuid());
}

void set_timeouts(int fd) {
  const timeval limit{kPeerTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool send_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool recv_exact(int fd, char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(fd, out + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// The whole message, then the end of the stream: trailing bytes make it malformed.
std::optional<Handover> receive_handover(int fd) {
  std::optional<Handover> handover =
      decode_handover([fd](char* out, size_t size) { return recv_exact(fd, out, size); });
  char extra;
  if (!handover || ::recv(fd, &extra, 1, 0) != 0) return std::nullopt;
  return handover;
}

class SocketListener final : public Listener {
 public:
  SocketListener(UniqueFd lock, UniqueFd socket, UniqueFd stop, fs::path socket_path, fs::path where,
                 Handler handler, PeerUid peer_uid)
      : lock_(std::move(lock)),
        socket_(std::move(socket)),
        stop_(std::move(stop)),
        socket_path_(std::move(socket_path)),
        where_(std::move(where)),
        handler_(std::move(handler)),
        peer_uid_(std::move(peer_uid)),
        thread_([this] { serve(); }) {}

  ~SocketListener() override { stop_accepting(); }

  void stop_accepting() override {
    if (!thread_.joinable()) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
    thread_.join();
    // Before the lock goes, so a successor never loses its own.
    ::unlink(where_.c_str());
    ::unlink(socket_path_.c_str());
    socket_ = UniqueFd();  // a launch already queued on it is refused, not left waiting
  }

 private:
  void serve() {
    pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    while (true) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLNVAL)) != 0) return;
      const UniqueFd peer(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (peer.valid()) serve_peer(peer.get());
    }
  }

  void serve_peer(int fd) {
    const std::optional<uid_t> uid = peer_uid_(fd);
    if (!uid || *uid != ::geteuid()) return;
    set_timeouts(fd);
    std::optional<Handover> handover = receive_handover(fd);
    if (!handover) return;
    handler_(std::move(handover->args), std::move(handover->cwd));
    send_all(fd, std::string(1, kAck));
  }

  UniqueFd lock_;
  UniqueFd socket_;
  UniqueFd stop_;
  fs::path socket_path_;
  fs::path where_;  // the record of socket_path_ in the home
  Handler handler_;
  PeerUid peer_uid_;
  std::thread thread_;
};

std::optional<Place> in_one_folder(const std::optional<fs::path>& dir) {
  if (!dir) return std::nullopt;
  return Place{*dir, *dir};
}

}  // namespace

std::optional<uid_t> socket_peer_uid(int socket_fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

std::optional<Place> instance_place(const platform::EnvLookup& env, uid_t user) {
  const std::optional<fs::path> runtime = shell::page_address_dir(env, std::nullopt);
  if (const std::optional<fs::path> home = platform::app_folder(env, user)) return Place{*home, runtime.value_or(*home)};
  if (runtime) return Place{*runtime, *runtime};
  return std::nullopt;
}

bool try_hand_over(const std::vector<std::string>& args, const std::string& cwd,
                   const std::optional<fs::path>& dir, const Credentials& credentials) {
  return try_hand_over(args, cwd, in_one_folder(dir), credentials);
}

bool try_hand_over(const std::vector<std::string>& args, const std::string& cwd, const std::optional<Place>& place,
                   const Credentials& credentials) {
  if (!place) return false;
  const std::optional<sockaddr_un> address = recorded_address(*place, credentials.user);
  const std::optional<std::string> message = encode_handover({args, cwd});
  if (!address || !message) return false;
  const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return false;
  if (credentials.peer_uid(fd.get()) != credentials.user) return false;
  set_timeouts(fd.get());
  if (!send_all(fd.get(), *message) || ::shutdown(fd.get(), SHUT_WR) != 0) return false;
  char answer = 0;
  return recv_exact(fd.get(), &answer, 1) && answer == kAck;
}

bool try_hand_over(const std::vector<std::string>& args, const std::string& cwd) {
  return try_hand_over(args, cwd, instance_place(real_env()), Credentials{});
}

std::unique_ptr<Listener> start_listener(Handler handler, const std::optional<fs::path>& dir,
                                         PeerUid peer_uid) {
  return start_listener(std::move(handler), in_one_folder(dir), std::move(peer_uid));
}

std::unique_ptr<Listener> start_listener(Handler handler, const std::optional<Place>& place, PeerUid peer_uid) {
  if (!place || !private_dir_ready(place->home) || !private_dir_ready(place->sockets)) return nullptr;
  const std::optional<sockaddr_un> address = listening_address(*place);
  if (!address) return nullptr;
  UniqueFd lock = platform::open_own_file(place->home / kLockName);
  if (!lock.valid() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return nullptr;
  // Holding the lock, any socket here was left by an instance that is gone.
  ::unlink(address->sun_path);
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return nullptr;
  // The folder already keeps others out; the socket's own mode follows suit.
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::chmod(address->sun_path, platform::kPrivateFileMode) != 0 || ::listen(socket.get(), 8) != 0) {
    return nullptr;
  }
  UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
  if (!stop.valid()) return nullptr;
  // Told last: a launch that finds the record finds a socket that takes its connection.
  const fs::path where = place->home / kWhereName;
  if (!platform::replace_file(where, address->sun_path, platform::Lifetime::kThisRun)) {
    ::unlink(address->sun_path);
    return nullptr;
  }
  return std::make_unique<SocketListener>(std::move(lock), std::move(socket), std::move(stop),
                                          fs::path(address->sun_path), where, std::move(handler),
                                          std::move(peer_uid));
}

std::unique_ptr<Listener> start_listener(Handler handler) {
  return start_listener(std::move(handler), instance_place(real_env()), socket_peer_uid);
}

Claim claim(const std::vector<std::string>& args, const std::string& cwd, Handler handler) {
  return claim(args, cwd, std::move(handler), instance_place(real_env()), Credentials{});
}

Claim claim(const std::vector<std::string>& args, const std::string& cwd, Handler handler,
            const std::optional<fs::path>& dir, const Credentials& credentials) {
  return claim(args, cwd, std::move(handler), in_one_folder(dir), credentials);
}

Claim claim(const std::vector<std::string>& args, const std::string& cwd, Handler handler,
            const std::optional<Place>& place, const Credentials& credentials) {
  if (place) {
    for (const fs::path& dir : {place->home, place->sockets}) {
      if (const std::optional<std::string> fault = platform::foreign_folder_fault(dir, credentials.user)) {
        std::fprintf(stderr, "seekwell: this launch starts on its own, without single instance: %s\n",
                     fault->c_str());
        return Claim{};
      }
    }
  }
  for (int attempt = 0; attempt < kClaimTries; ++attempt) {
    if (try_hand_over(args, cwd, place, credentials)) return Claim{true, nullptr};
    if (auto listener = start_listener(handler, place, socket_peer_uid)) return Claim{false, std::move(listener)};
    std::this_thread::sleep_for(kClaimPause);
  }
  return Claim{};
}

}  // namespace single_instance

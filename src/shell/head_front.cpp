#include "shell/head_front.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace shell {
namespace {

using std::chrono::steady_clock;

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr int kEventsPerWait = 256;
// The words of a refusal, as the transport's own refusal says them: the connection ends after.
constexpr std::string_view kRefusal =
    "HTTP/1.1 403 Forbidden\r\nCache-Control: no-store\r\nConnection: close\r\n"
    "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\n\r\nforbidden";

void set_blocking(int sock, bool blocking) {
  const int flags = ::fcntl(sock, F_GETFL);
  if (flags >= 0) ::fcntl(sock, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

// A reply is one small write: it is not held back for an acknowledgement.
void set_no_delay(int sock) {
  int yes = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

void watch(int epoll, int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
}

void drain(int fd) {
  uint64_t count;
  while (::read(fd, &count, sizeof count) > 0) {
  }
}

// Refuses a peer without reading what else it sends: the answer, then the end.
void refuse(int sock) {
  ::send(sock, kRefusal.data(), kRefusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

}  // namespace

HeadFront::HeadFront(int listening, Limits limits, Admit admit, Serve serve, Clock clock)
    : listening_(listening),
      limits_(limits),
      admit_(std::move(admit)),
      serve_(std::move(serve)),
      clock_(std::move(clock)),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      spare_(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
  set_blocking(listening_.get(), false);
  if (ready()) {
    watch(epoll_.get(), listening_.get());
    watch(epoll_.get(), wake_.get());
  }
}

HeadFront::~HeadFront() {
  for (Waiting& w : queue_) ::close(w.connection.sock);
  for (ReadyConnection& c : resumed_) ::close(c.sock);
}

void HeadFront::run() {
  epoll_event events[kEventsPerWait];
  while (true) {
    const int n = ::epoll_wait(epoll_.get(), events, kEventsPerWait, wait_timeout());
    if (n < 0 && errno != EINTR) break;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wake_.get()) {
        drain(fd);
      } else if (fd == listening_.get()) {
        accept_all();
      } else {
        on_readable(fd);
      }
    }
    take_resumed();
    close_expired();
  }
  while (!queue_.empty()) close_waiting(queue_.begin());
}

void HeadFront::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
}

void HeadFront::resume(ReadyConnection connection) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      resumed_.push_back(std::move(connection));
      connection.sock = -1;
    }
  }
  if (connection.sock >= 0) {
    ::close(connection.sock);
    return;
  }
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
}

void HeadFront::take_resumed() {
  std::vector<ReadyConnection> resumed;
  {
    std::lock_guard lock(mutex_);
    resumed.swap(resumed_);
  }
  for (ReadyConnection& c : resumed) {
    set_blocking(c.sock, false);
    add(std::move(c));
  }
}

void HeadFront::accept_all() {
  while (true) {
    const int sock = ::accept4(listening_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (sock >= 0) {
      set_no_delay(sock);
      add(ReadyConnection{sock, {}, 0});
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if ((errno == EMFILE || errno == ENFILE) && !queue_.empty()) {
      close_waiting(queue_.begin());  // the longest wait makes room
      continue;
    }
    if ((errno == EMFILE || errno == ENFILE) && spare_.valid()) {
      // Every descriptor serves a request: the newcomer is refused, not left in the queue to
      // wake this loop again and again.
      spare_.reset();
      const int refused = ::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (refused >= 0) ::close(refused);
      spare_.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      continue;
    }
    return;  // EAGAIN: nothing more to accept
  }
}

void HeadFront::add(ReadyConnection connection) {
  if (queue_.size() >= limits_.max_waiting) close_waiting(queue_.begin());
  const int sock = connection.sock;
  queue_.push_back(Waiting{std::move(connection), clock_() + limits_.head_deadline});
  const auto it = std::prev(queue_.end());
  by_socket_[sock] = it;
  watch(epoll_.get(), sock);
  // A head that came with the previous request (pipelined) is served without waiting for more.
  if (!it->connection.bytes.empty()) settle(it);
}

void HeadFront::on_readable(int sock) {
  const auto found = by_socket_.find(sock);
  if (found == by_socket_.end()) return;
  const Queue::iterator it = found->second;
  while (true) {
    // Read into the front's buffer first: a connection keeps only the bytes it sent.
    std::string& bytes = it->connection.bytes;
    const ssize_t n = ::recv(sock, piece_.data(), std::min(piece_.size(), kMaxHead + 1 - bytes.size()), 0);
    if (n > 0) bytes.append(piece_.data(), size_t(n));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) return close_waiting(it);  // the peer went away, or the socket failed
    if (settle(it)) return;
  }
}

bool HeadFront::settle(Queue::iterator it) {
  const size_t end = it->connection.bytes.find(kHeadEnd);
  if (end == std::string::npos) {
    if (it->connection.bytes.size() < kMaxHead) return false;
    close_waiting(it);  // a head this long is no page's
    return true;
  }
  ReadyConnection connection = std::move(it->connection);
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, connection.sock, nullptr);
  by_socket_.erase(connection.sock);
  queue_.erase(it);
  const size_t head = end + kHeadEnd.size();
  if (head > kMaxHead || !admit_(std::string_view(connection.bytes).substr(0, head))) {
    refuse(connection.sock);
    return true;
  }
  set_blocking(connection.sock, true);
  serve_(std::move(connection));
  return true;
}

void HeadFront::close_waiting(Queue::iterator it) {
  by_socket_.erase(it->connection.sock);
  ::close(it->connection.sock);  // also leaves the epoll set
  queue_.erase(it);
}

void HeadFront::close_expired() {
  const steady_clock::time_point now = clock_();
  while (!queue_.empty() && queue_.front().deadline <= now) close_waiting(queue_.begin());
}

int HeadFront::wait_timeout() const {
  if (queue_.empty()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(queue_.front().deadline - clock_());
  return int(std::clamp(left, std::chrono::milliseconds(0), kDeadlineCheck).count());
}

}  // namespace shell

#include "shell/connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace shell {

namespace {

void describe_address(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

bool socket_ready(socket_t sock, short events, std::chrono::milliseconds timeout) {
  pollfd fd{sock, events, 0};
  int n;
  do n = ::poll(&fd, 1, static_cast<int>(timeout.count()));
  while (n < 0 && errno == EINTR);
  return n > 0 && (fd.revents & events) != 0 && (fd.revents & POLLNVAL) == 0;
}

constexpr size_t kReadPiece = 4096;

}  // namespace

ConnectionStream::ConnectionStream(socket_t sock, std::string read, std::chrono::milliseconds read_timeout,
                                   std::chrono::milliseconds write_timeout)
    : sock_(sock), read_timeout_(read_timeout), write_timeout_(write_timeout), buffer_(std::move(read)) {}

std::string ConnectionStream::take_unread() {
  buffer_.erase(0, buffered_from_);
  buffered_from_ = 0;
  return std::exchange(buffer_, {});
}

bool ConnectionStream::take_line_byte(char byte) {
  if (byte == '\n') line_size_ = 0;
  else if (byte != '\r') ++line_size_;
  return line_size_ <= kMaxLine;
}

bool ConnectionStream::is_readable() const {
  return buffered_from_ < buffer_.size() || socket_ready(sock_, POLLIN, read_timeout_);
}

bool ConnectionStream::is_writable() const { return socket_ready(sock_, POLLOUT, write_timeout_); }

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (buffered_from_ == buffer_.size()) {
    if (!is_readable()) return -1;
    ssize_t n;
    // A large read goes straight to the caller; small ones fill the buffer first.
    if (size >= kReadPiece) {
      do n = ::recv(sock_, ptr, size, 0);
      while (n < 0 && errno == EINTR);
      return n;
    }
    buffer_.resize(kReadPiece);
    do n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
    while (n < 0 && errno == EINTR);
    buffer_.resize(size_t(std::max<ssize_t>(n, 0)));
    buffered_from_ = 0;
    if (n <= 0) return n;
  }
  if (size == 1 && !take_line_byte(buffer_[buffered_from_])) return -1;
  const size_t taken = std::min(size, buffer_.size() - buffered_from_);
  std::memcpy(ptr, buffer_.data() + buffered_from_, taken);
  buffered_from_ += taken;
  return static_cast<ssize_t>(taken);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (!is_writable()) return -1;
  ssize_t n;
  do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &size) == 0) describe_address(address, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &size) == 0) describe_address(address, ip, port);
}

}  // namespace shell

/*
 * Holds count loopback sockets that each sent a request line and Host header but never the blank
 * line ending the headers. The constructor keeps only sockets that connected and sent; opened_
 * counts them. A jthread then sends one more header line to every open socket each interval,
 * closing and marking -1 any whose send fails; still_open counts the rest under mutex_. The
 * destructor stops and joins that thread before closing sockets.
 */
#include "support/stalled_connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <string_view>

namespace {

constexpr std::string_view kRequestLine = "POST /invoke/ping HTTP/1.1\r\nHost: 127.0.0.1\r\n";
constexpr std::string_view kHeaderLine = "X-Pad: 1\r\n";

int connect_loopback(uint16_t port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(sock);
    return -1;
  }
  return sock;
}

bool send_all(int sock, std::string_view bytes) {
  // MSG_DONTWAIT makes a full send buffer or partial send count as failure instead of blocking;
  // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
  return ::send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(bytes.size());
}

}  // namespace

StalledConnections::StalledConnections(uint16_t port, std::size_t count, std::chrono::milliseconds drip) {
  for (std::size_t i = 0; i < count; ++i) {
    const int sock = connect_loopback(port);
    if (sock < 0) continue;
    if (!send_all(sock, kRequestLine)) {
      ::close(sock);
      continue;
    }
    sockets_.push_back(sock);
  }
  opened_ = sockets_.size();
  // Started after sockets_ is filled, so the constructor needs no lock.
  dripper_ = std::jthread([this, drip](std::stop_token stop) { this->drip(stop, drip); });
}

StalledConnections::~StalledConnections() {
  // Stopping wakes drip's wait at once; joining before closing keeps it off closed descriptors.
  dripper_.request_stop();
  dripper_.join();
  for (const int sock : sockets_)
    if (sock >= 0) ::close(sock);
}

std::size_t StalledConnections::still_open() const {
  std::lock_guard lock(mutex_);
  return std::count_if(sockets_.begin(), sockets_.end(), [](int sock) { return sock >= 0; });
}

void StalledConnections::drip(std::stop_token stop, std::chrono::milliseconds every) {
  std::mutex sleep_mutex;
  std::condition_variable_any woken;
  while (true) {
    {
      std::unique_lock sleep(sleep_mutex);
      // The predicate is always false, so only the interval or a stop request ends the wait; the
      // first drip comes one interval after construction.
      woken.wait_for(sleep, stop, every, [] { return false; });
    }
    if (stop.stop_requested()) return;
    std::lock_guard lock(mutex_);
    for (int& sock : sockets_) {
      // A failed send counts as the server having closed: -1 removes it from still_open() and the
      // destructor.
      if (sock >= 0 && !send_all(sock, kHeaderLine)) {
        ::close(sock);
        sock = -1;
      }
    }
  }
}

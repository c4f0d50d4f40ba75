// One connection of the shell's server as the HTTP library reads and writes it.
//
// The transport serves each connection itself (http_transport.cpp), so that it decides what a
// connection without a thread costs (nothing: it is closed) and the library only parses and
// answers requests. Reads and writes wait at most their timeout for the socket, so a stalled
// peer frees its thread; reads go through a small buffer, as the library reads a request's
// lines a byte at a time. Writes never raise SIGPIPE: a page that went away fails the write.
#pragma once

#include <httplib.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace shell {

class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(socket_t sock, std::chrono::milliseconds read_timeout, std::chrono::milliseconds write_timeout);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

 private:
  const socket_t sock_;
  const std::chrono::milliseconds read_timeout_;
  const std::chrono::milliseconds write_timeout_;
  std::array<char, 4096> buffer_;
  size_t buffered_from_ = 0;
  size_t buffered_to_ = 0;
};

// True once `sock` has bytes to read (the next request) within `timeout`; false when the time
// runs out or `stopping` answers true (asked every 100 ms).
bool wait_for_request(socket_t sock, std::chrono::milliseconds timeout, const std::function<bool()>& stopping);

}  // namespace shell

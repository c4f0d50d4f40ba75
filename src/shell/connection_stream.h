// One connection of the shell's server as the HTTP library reads and writes it.
//
// The transport serves each connection itself (http_transport.cpp), so that it decides what a
// connection without a thread costs (nothing: it is closed) and the library only parses and
// answers requests. Reads and writes wait at most their timeout for the socket, so a stalled
// peer frees its thread; reads go through a small buffer, as the library reads a request's
// lines a byte at a time. Writes never raise SIGPIPE: a page that went away fails the write.
//
// The library keeps a request's line and headers as it reads them, byte by byte, and measures a
// line only once it has ended, all before the secret can be checked. So the stream bounds the
// head itself: a read fails once a line read byte by byte is longer than kMaxLine (above the
// library's own limits of 8 KiB, which it answers), or once the head of the request begun by
// begin_request() passes kMaxHead before its empty line. A body is read in larger pieces and
// only its chunk-size lines count.
//
// Bytes buffered past one request are the next one's: a pipelined request is served at once.
#pragma once

#include <httplib.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace shell {

inline constexpr std::size_t kMaxLine = 16 << 10;
inline constexpr std::size_t kMaxHead = 64 << 10;

class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(socket_t sock, std::chrono::milliseconds read_timeout, std::chrono::milliseconds write_timeout);

  // True once the next request has bytes to read (buffered, or on the socket within `timeout`);
  // false when the time runs out or `stopping` answers true (asked every 100 ms). Then the
  // request's head is counted from its start.
  bool begin_request(std::chrono::milliseconds timeout, const std::function<bool()>& stopping);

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
  bool in_head_ = false;
  size_t head_size_ = 0;
  size_t line_size_ = 0;  // bytes of the current line read byte by byte, its line end not counted

  // False when taking `byte` would pass a bound of the head or its line.
  bool take_line_byte(char byte);
};

}  // namespace shell

// One connection of the shell's server as the HTTP library reads and writes it.
//
// A connection thread serves one request whose head the front (head_front.h) has read and
// admitted; the stream starts with the bytes the front read, and the library parses and answers
// the request from it. Reads and writes wait at most their timeout for the socket, so a stalled
// peer frees its thread; reads go through a buffer, as the library reads lines a byte at a time.
// Writes never raise SIGPIPE: a page that went away fails the write.
//
// The library measures a line only once it has ended, so the stream bounds the lines read byte
// by byte (the chunk-size lines of a body): a read fails once one is longer than kMaxLine. A
// body is read in larger pieces.
//
// Bytes buffered past the request are the next one's: take_unread() hands them back with the
// connection, so a pipelined request is served at once.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace shell {

inline constexpr std::size_t kMaxLine = 16 << 10;

class ConnectionStream final : public httplib::Stream {
 public:
  // `read` is what was read from the socket before, the request's head first.
  ConnectionStream(socket_t sock, std::string read, std::chrono::milliseconds read_timeout,
                   std::chrono::milliseconds write_timeout);

  // The bytes read from the socket that no read has taken yet; the buffer is empty after.
  std::string take_unread();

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
  std::string buffer_;
  size_t buffered_from_ = 0;
  size_t line_size_ = 0;  // bytes of the current line read byte by byte, its line end not counted

  // False when taking `byte` would make its line longer than kMaxLine.
  bool take_line_byte(char byte);
};

}  // namespace shell

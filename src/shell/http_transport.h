// The bridge's transport: an HTTP server on 127.0.0.1, started and owned by the program.
//
// Routes (every request first passes request_guard.h, else 403 "forbidden", the connection is
// closed and nothing runs; the check needs only the headers, so a refused body is never read):
//   GET  /index.html, /spotlight.html  the embedded pages, decompressed, with the shell's
//                                      script inserted (shell_script.h); every other GET
//                                      path is 404
//   POST /invoke/<name>                body: the JSON argument object (an empty body is {};
//                                      Content-Type application/octet-stream sends raw bytes).
//                                      200 application/json with the reply, or 500 text/plain
//                                      with the message text of a failed command (there are
//                                      no error codes: the page shows the text)
//   GET  /events                       server-sent events: "event: <name>\ndata: <json>\n\n"
//                                      for every emit, to every connected page
// The calling window is named by the header X-Seekwell-Window (set by the shell's script).
//
// Ports: a fixed default per user (default_port) so that a page's origin, and with it its local
// storage, stays the same from run to run; the next ports when it is taken; any free port as
// the last resort. Each connection has a thread of its own (worker_pool.h), so long commands
// and open event streams never hold up a cancel or a quick command; a connection for which no
// thread can be started is closed. Responses are sent uncompressed: the bytes only cross the
// loopback interface. Every response says "Cache-Control: no-store": a page in the web
// engine's disk cache would keep its address, secret included, in a file.
//
// Hostile load. Any local program can connect, with or without the secret, so the transport
// bounds what a connection costs: headers or a body that stall for 2 s close the connection;
// thousands of connections are served at once, each with its thread, with a listen queue and
// descriptor limit to match, so stalled connections never keep a page's request waiting; a
// body above 32 MiB is answered 413 "request body too large: the limit is 32 MiB" and never
// kept; JSON nested deeper, or holding more values, than the arguments ever do (json_shape.h)
// fails as invalid arguments before a document is built; after a large request the heap gives
// its free pages back.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/config/app_context.h"
#include "shell/bridge.h"
#include "shell/worker_pool.h"

namespace shell {

inline constexpr int kPortAttempts = 10;

// 61000 + uid % 4000: in the dynamic port range yet above Linux's default range of ephemeral
// ports (32768-60999), so outgoing connections do not take it by chance, and different for the
// users of one machine.
uint16_t default_port(uid_t uid);

class HttpTransport {
 public:
  // `bridge` and `context` must outlive the transport. `secret` is required on every request.
  // `starter` starts the connections' threads (a seam for tests).
  HttpTransport(Bridge& bridge, const config::AppContext& context, std::string secret,
                ThreadStarter starter = start_thread);
  ~HttpTransport();  // stop()
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // Binds 127.0.0.1 on the first free port of first_port .. first_port + attempts - 1 (first_port
  // 0: no preference), else on any free port, and serves on a thread of its own. False when
  // nothing can be bound.
  bool start(uint16_t first_port, int attempts = kPortAttempts);

  // Ends every event stream, fails waiting requests with 503, closes the server and joins its
  // threads. Idempotent.
  void stop();

  uint16_t port() const;

  // "http://127.0.0.1:<port>/<page>?s=<secret>", the address a window opens.
  std::string page_url(std::string_view page) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell

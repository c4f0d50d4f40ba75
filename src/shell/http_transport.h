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
// Ports: the one the pages were last served on (kept_port.h), then a fixed default per user
// (default_port), so that a page's origin, and with it its local storage, stays the same from run
// to run; the next ports when it is taken; any free port as the last resort. One thread
// (head_front.h) accepts the connections and reads every request's head; an admitted request is
// served on a thread of its own (worker_pool.h), so long commands and open event streams never hold
// up a cancel or a quick command; a request for which no thread can be started is closed. Responses
// are sent uncompressed: the bytes only cross the loopback interface. Every response says
// "Cache-Control: no-store": a page in the web engine's disk cache would keep its address, secret
// included, in a file.
//
// Hostile load. Any local program can connect, with or without the secret, so the transport
// bounds what a connection costs. Before its head is in and carries the secret a connection
// holds no thread, only a descriptor and its head's bytes: a head must be whole within 5 s and
// 16 KiB, and beyond 4096 waiting connections the longest waiting one is closed, so any number
// of stalled connections never keep a page's request from its answer. A body that stalls for
// 2 s closes the connection; a body above 32 MiB is answered 413 "request body too large: the
// limit is 32 MiB" and never kept; the bodies of all requests together hold at most 64 MiB
// (body_budget.h: a request beyond waits for the ones ahead); JSON nested deeper, or holding
// more values, than the arguments ever do (json_shape.h) fails as invalid arguments before a
// document is built; after a large request the heap gives its free pages back.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/config/app_context.h"
#include "shell/body_budget.h"
#include "shell/bridge.h"
#include "shell/head_front.h"
#include "shell/transport.h"
#include "shell/worker_pool.h"

namespace shell {

// Two large bodies at once (the largest real request is about 25 MB): with the documents parsed
// from them a few hundred MB at most, where sixteen unbounded ones reached 1.9 GB.
inline constexpr std::size_t kBodyBytesInFlight = 64 << 20;

// What the transport may hold at once; tests make them small.
// Requests served at once, one thread each, are far above what two pages open (a browser engine
// keeps at most six connections per host); beyond them requests wait for a thread. Only requests
// whose head the front admitted get a thread, so a flood without the secret holds none.
struct TransportLimits {
  std::size_t connection_threads = 4096;  // requests served at once, event streams included
  HeadFront::Limits heads;                // connections waiting for a head
  std::shared_ptr<BodyBudget> bodies = std::make_shared<BodyBudget>(kBodyBytesInFlight);
  HeadFront::Clock clock = [] { return std::chrono::steady_clock::now(); };
};

class HttpTransport final : public Transport {
 public:
  // `bridge` and `context` must outlive the transport. `secret` is required on every request.
  // `starter` starts the requests' threads (a seam for tests).
  HttpTransport(Bridge& bridge, const config::AppContext& context, std::string secret,
                ThreadStarter starter = start_thread, TransportLimits limits = {});
  ~HttpTransport() override;  // stop()
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  using Transport::start;
  bool start(const PortChoice& ports) override;
  void stop() override;
  uint16_t port() const override;
  std::string page_url(std::string_view page) const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell

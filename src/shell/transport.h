// The bridge's transport as the program starts and stops it: a loopback server for the pages.
//
// The one transport is the HTTP server of http_transport.h. The program reaches it through this
// interface only, because it loads the server's code at run time (http_library.h): the HTTP
// library and the TLS libraries it brings cost every start, a console run's included, several
// milliseconds before `main`, though only a served run uses them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

inline constexpr int kPortAttempts = 10;

// 61000 + uid % 4000: in the dynamic port range yet above Linux's default range of ephemeral
// ports (32768-60999), so outgoing connections do not take it by chance, and different for the
// users of one machine.
uint16_t default_port(uid_t uid);

// The ports a start tries, in order: `kept` (0: none), then first .. first + attempts - 1
// (first 0: no preference), then any free port.
struct PortChoice {
  uint16_t kept = 0;
  uint16_t first = 0;
  int attempts = kPortAttempts;
};

class Transport {
 public:
  virtual ~Transport() = default;  // stop()

  // Binds 127.0.0.1 on the first free port of `ports` and serves on a thread of its own. False
  // when nothing can be bound.
  virtual bool start(const PortChoice& ports) = 0;
  // The first free port of first_port .. first_port + attempts - 1, else any free port.
  bool start(uint16_t first_port, int attempts = kPortAttempts) {
    return start(PortChoice{.kept = 0, .first = first_port, .attempts = attempts});
  }

  // Ends every event stream, fails waiting requests with 503, closes the server and joins its
  // threads. Idempotent.
  virtual void stop() = 0;

  virtual uint16_t port() const = 0;

  // "http://127.0.0.1:<port>/<page>?s=<secret>", the address a window opens.
  virtual std::string page_url(std::string_view page) const = 0;
};

}  // namespace shell

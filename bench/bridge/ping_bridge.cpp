/*
 * Builds the benchmarks' bridge: it installs a handler that answers only "ping" with null, then
 * starts the loopback transport on a free port, ending the process when it cannot start.
 */
#include "ping_bridge.h"

#include <cstdio>
#include <cstdlib>

#include "shell/secret.h"

PingBridge::PingBridge() : secret_(shell::make_secret()), transport_(bridge_, context_, secret_) {
  bridge_.set_handler([](request::Request r) {
    if (r.name != "ping") return false;
    r.answer->ok("null");
    return true;
  });
  if (!transport_.start(0)) {
    std::fprintf(stderr, "cannot start the transport\n");
    std::exit(1);
  }
}

httplib::Headers PingBridge::page_headers() const {
  // The origin is built from this transport's own port, so the headers fit this bridge alone.
  return {{"X-Seekwell-Secret", secret_}, {"Origin", "http://127.0.0.1:" + std::to_string(port())}};
}

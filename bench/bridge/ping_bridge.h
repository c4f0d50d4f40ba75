// The bridge of the benchmarks: the real loopback transport in front of a stand-in dispatcher
// that knows one command, "ping", answered with null. It listens on a free port from its
// construction (the process ends when none can be bound) until it goes.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <string>

#include "app/config/app_context.h"
#include "shell/bridge.h"
#include "shell/http_transport.h"

class PingBridge {
 public:
  PingBridge();

  uint16_t port() const { return transport_.port(); }
  // What a page's request carries: the secret and the page's origin.
  httplib::Headers page_headers() const;

 private:
  config::AppContext context_ = config::build_app_context();
  shell::Bridge bridge_{context_.permissions};
  std::string secret_;
  shell::HttpTransport transport_;
};

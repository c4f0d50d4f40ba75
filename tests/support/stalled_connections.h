// Connections to a loopback server that begin a request and never finish its headers, as a
// local program flooding the bridge would: each sends a request line at once and one more
// header line every `drip`, so a server that only times out silent reads keeps them open
// forever. For tests and benchmarks; every socket is closed when the object goes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

class StalledConnections {
 public:
  // Opens `count` connections to 127.0.0.1:port (fewer when connecting fails; see opened()).
  StalledConnections(uint16_t port, std::size_t count, std::chrono::milliseconds drip);
  ~StalledConnections();
  StalledConnections(const StalledConnections&) = delete;
  StalledConnections& operator=(const StalledConnections&) = delete;

  std::size_t opened() const { return opened_; }
  // The connections the server has not closed yet, as the last drip found them.
  std::size_t still_open() const;

 private:
  void drip(std::stop_token stop, std::chrono::milliseconds every);

  mutable std::mutex mutex_;
  std::vector<int> sockets_;  // -1 once the server closed it
  std::size_t opened_ = 0;
  std::jthread dripper_;
};

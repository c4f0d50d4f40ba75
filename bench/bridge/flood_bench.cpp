// The bridge under a flood of stalled connections: how long a page's request takes while
// thousands of local connections without the secret keep their headers coming one line at a
// time, against the same request on a quiet bridge: at once after the flood began, and then
// once every 100 ms for a span past the deadline of a whole head, after which the server has
// closed the stalled connections. Loopback only; the flood is bounded by its count and closed
// when the run ends. The default count is above the 4,096 connection threads, and above the
// 4,096 connections that may wait for a head.
//
//   bench_bridge_flood [stalled connections] [requests] [span s]   (defaults 4300, 50 and 7)
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ping_bridge.h"
#include "shell/file_limit.h"
#include "support/stalled_connections.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double p50_ms = 0;
  double max_ms = 0;
  int failed = 0;
};

// `requests` calls, each on a fresh connection as a page's first request after the flood began,
// `pause` apart.
Figures measure(uint16_t port, const httplib::Headers& headers, int requests,
                std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
  std::vector<double> ms;
  Figures figures;
  for (int i = 0; i < requests; ++i) {
    std::this_thread::sleep_for(pause);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(60));
    const Clock::time_point start = Clock::now();
    httplib::Result res = client.Post("/invoke/ping", headers, "{}", "application/json");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    figures.failed += !(res && res->status == 200);
  }
  std::sort(ms.begin(), ms.end());
  figures.p50_ms = ms[ms.size() / 2];
  figures.max_ms = ms.back();
  return figures;
}

// A line of /proc/self/status ("VmRSS", "Threads") as its number.
long status_figure(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key + ":")) return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

void print(const char* label, const Figures& f) {
  std::printf("%-34s p50 %8.3f ms   max %8.3f ms   failed %d\n", label, f.p50_ms, f.max_ms, f.failed);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t stalled = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4300;
  const int requests = argc > 2 ? std::atoi(argv[2]) : 50;
  const int span_s = argc > 3 ? std::atoi(argv[3]) : 7;
  // Both ends of every connection live in this process.
  shell::raise_open_file_limit(2 * stalled + 1024);

  const PingBridge bridge;
  const Figures quiet = measure(bridge.port(), bridge.page_headers(), requests);
  const long quiet_kb = status_figure("VmRSS");
  StalledConnections flood(bridge.port(), stalled, std::chrono::milliseconds(500));
  const Figures flooded = measure(bridge.port(), bridge.page_headers(), requests);
  const long flooded_kb = status_figure("VmRSS");
  const long threads = status_figure("Threads");
  const std::size_t open_at_first = flood.still_open();
  const Figures lasting = measure(bridge.port(), bridge.page_headers(), span_s * 10, std::chrono::milliseconds(100));
  print("quiet bridge", quiet);
  const std::string label = std::to_string(flood.opened()) + " stalled connections open";
  print(label.c_str(), flooded);
  const std::string span_label = "then one every 100 ms for " + std::to_string(span_s) + " s";
  print(span_label.c_str(), lasting);
  std::printf("stalled connections still open: %zu after the first requests, %zu at the end\n", open_at_first,
              flood.still_open());
  std::printf("flooded / quiet p50: %.2fx, max %.2fx\n", flooded.p50_ms / quiet.p50_ms, flooded.max_ms / quiet.max_ms);
  std::printf("resident memory (both ends): quiet %ld KiB, flooded %ld KiB, %ld threads\n", quiet_kb, flooded_kb,
              threads);
  return flooded.failed + lasting.failed == 0 ? 0 : 1;
}

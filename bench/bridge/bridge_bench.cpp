// Speed of the bridge over loopback HTTP: the round trip of a trivial synchronous command from
// one client (p50, p99) and the throughput of 8 clients on keep-alive connections. A bare
// cpp-httplib server answering the same request, in the same run, is the peer: the ratio is
// what the guard, the bridge and the answer channel cost on top of the HTTP library.
//
//   bench_bridge [requests per client]   (default 20000)
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/config/app_context.h"
#include "shell/http_transport.h"
#include "shell/secret.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kClients = 8;

struct Target {
  int port;
  httplib::Headers headers;
};

struct Figures {
  double p50_ms;
  double p99_ms;
  double per_second;
};

bool call(httplib::Client& client, const Target& target) {
  httplib::Result res = client.Post("/invoke/ping", target.headers, "{}", "application/json");
  return res && res->status == 200 && res->body == "null";
}

httplib::Client make_client(const Target& target) {
  httplib::Client client("127.0.0.1", target.port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // as browsers do: headers and body leave without waiting for an ACK
  return client;
}

std::vector<double> round_trips(const Target& target, int requests) {
  httplib::Client client = make_client(target);
  for (int i = 0; i < requests / 10; ++i) call(client, target);  // warm-up
  std::vector<double> ms;
  ms.reserve(static_cast<size_t>(requests));
  for (int i = 0; i < requests; ++i) {
    auto start = Clock::now();
    if (!call(client, target)) {
      std::fprintf(stderr, "request failed\n");
      std::exit(1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return ms;
}

double throughput(const Target& target, int requests_per_client) {
  std::vector<std::thread> clients;
  std::vector<int> failures(kClients, 0);
  auto start = Clock::now();
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client client = make_client(target);
      for (int i = 0; i < requests_per_client; ++i) failures[c] += call(client, target) ? 0 : 1;
    });
  }
  for (std::thread& t : clients) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (int f : failures) {
    if (f != 0) {
      std::fprintf(stderr, "%d requests failed\n", f);
      std::exit(1);
    }
  }
  return kClients * requests_per_client / seconds;
}

Figures measure(const Target& target, int requests) {
  std::vector<double> ms = round_trips(target, requests);
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[ms.size() * 99 / 100], throughput(target, requests)};
}

Figures measure_bridge(int requests) {
  config::AppContext context = config::build_app_context();
  shell::Bridge bridge(context.permissions);
  bridge.set_handler([](shell::Request r) {
    if (r.name != "ping") return false;
    r.answer->ok("null");
    return true;
  });
  std::string secret = shell::make_secret();
  shell::HttpTransport transport(bridge, context, secret);
  if (!transport.start(0)) {
    std::fprintf(stderr, "cannot start the transport\n");
    std::exit(1);
  }
  std::string origin = "http://127.0.0.1:" + std::to_string(transport.port());
  return measure({transport.port(), {{"X-Seekwell-Secret", secret}, {"Origin", origin}}}, requests);
}

Figures measure_peer(int requests) {
  httplib::Server server;
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(1000);
  server.Post("/invoke/ping", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("null", "application/json; charset=utf-8");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  Figures figures = measure({port, {}}, requests);
  server.stop();
  listener.join();
  return figures;
}

void print(const char* label, const Figures& f) {
  std::printf("%-22s p50 %.3f ms   p99 %.3f ms   %8.0f req/s (%d clients)\n", label, f.p50_ms,
              f.p99_ms, f.per_second, kClients);
}

}  // namespace

int main(int argc, char** argv) {
  int requests = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
  Figures bridge = measure_bridge(requests);
  Figures peer = measure_peer(requests);
  std::printf("trivial synchronous command, %d requests per measurement\n", requests);
  print("bridge", bridge);
  print("bare cpp-httplib peer", peer);
  std::printf("bridge / peer: p50 x%.2f   p99 x%.2f   throughput x%.2f\n", bridge.p50_ms / peer.p50_ms,
              bridge.p99_ms / peer.p99_ms, bridge.per_second / peer.per_second);
  std::printf("targets: p50 under 1 ms (%s), at least 5,000 req/s (%s)\n",
              bridge.p50_ms < 1.0 ? "met" : "MISSED", bridge.per_second >= 5000 ? "met" : "MISSED");
  return 0;
}

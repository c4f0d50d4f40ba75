// Speed of the bridge.
//
// Google Benchmark part (flags --benchmark_*): one fetch_results-sized reply, 500 hit-like rows
// of 12 keyed fields with paths of about 80 bytes, some needing escapes:
//   - written by the reply writer into a fresh string (as every reply is) and into a warm one
//     (the writer alone), against nlohmann::json building a tree and dumping it;
//   - end to end through the loopback HTTP transport (guard, bridge, answer channel, writer),
//     against a bare cpp-httplib server sending the same prepared text.
// Each pair's time ratio is printed after the table.
//
// Round-trip part: a trivial synchronous command from one client (p50, p99) and the throughput
// of 8 clients on keep-alive connections, against a bare cpp-httplib server answering the same
// request: the ratio is what the guard, the bridge and the answer channel cost on top of the
// HTTP library.
//
//   bench_bridge [--benchmark_...] [requests per client]   (default 20000)
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/config/app_context.h"
#include "app/reply/fields.h"
#include "app/reply/json.h"
#include "shell/http_transport.h"
#include "shell/secret.h"
#include "ping_bridge.h"
#include "ratio_reporter.h"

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
  const PingBridge bridge;
  return measure({bridge.port(), bridge.page_headers()}, requests);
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

// ---- One fetch_results-sized reply ----

constexpr int kReplyRows = 500;

struct BenchHit {
  uint32_t vol;
  uint32_t row;
  uint64_t frn;
  uint64_t parent;
  std::string name;
  std::string path;
  std::string ext;
  uint64_t size;
  uint64_t alloc;
  int64_t mtime_ms;
  bool is_dir;
  bool system;
};

void append_json(std::string& out, const BenchHit& h) {
  reply::Object object(out);
  object.field("vol", h.vol).field("row", h.row).field("frn", h.frn).field("parent", h.parent);
  object.field("name", h.name).field("path", h.path).field("ext", h.ext);
  object.field("size", h.size).field("alloc", h.alloc);
  reply::write_mtime_ms(object, h.mtime_ms);
  object.field("is_dir", h.is_dir).field("system", h.system);
  object.close();
}

// Paths of about 80 bytes; every 7th name holds a quotation mark, every 11th folder a
// backslash, every 13th name a tab, and some carry non-ASCII letters (copied as they are).
std::vector<BenchHit> make_hits() {
  std::vector<BenchHit> hits;
  for (int i = 0; i < kReplyRows; ++i) {
    std::string name = "IMG_" + std::to_string(10000 + i * 37);
    if (i % 7 == 0) name += " \"best\"";
    if (i % 13 == 0) name += "\tcopy";
    name += i % 5 == 0 ? " été.jpeg" : " photo.jpeg";
    std::string folder = "/home/ann/Pictures/Holidays 2024/Côte d'Azur/day " + std::to_string(i % 30);
    if (i % 11 == 0) folder += "\\raw";
    const uint64_t size = 1000003ull * uint64_t(i + 1);
    hits.push_back({1 + uint32_t(i % 3), uint32_t(i * 7919), 100 + uint64_t(i) * 13, 100 + uint64_t(i % 40),
                    name, folder + "/" + name, "jpeg", size, (size + 4095) / 4096 * 4096,
                    1700000000000 + int64_t(i) * 86'400'000 - (i % 17 == 0 ? 1800000000000 : 0),
                    i % 9 == 0, i % 23 == 0});
  }
  return hits;
}

const std::vector<BenchHit>& hits() {
  static const std::vector<BenchHit> rows = make_hits();
  return rows;
}

nlohmann::ordered_json tree_of(const std::vector<BenchHit>& rows) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const BenchHit& h : rows) {
    list.push_back({{"vol", h.vol}, {"row", h.row}, {"frn", h.frn}, {"parent", h.parent}, {"name", h.name},
                    {"path", h.path}, {"ext", h.ext}, {"size", h.size}, {"alloc", h.alloc},
                    {"mtime_ms", h.mtime_ms}, {"is_dir", h.is_dir}, {"system", h.system}});
  }
  return list;
}

void BM_ReplyWriter(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = reply::encode(hits());
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["reply_bytes"] = double(bytes);
}
BENCHMARK(BM_ReplyWriter)->Unit(benchmark::kMicrosecond);

// The same text into a buffer that keeps its capacity: the writer's own speed, without the
// allocator's cost of a fresh buffer of this size (which the dispatcher's replies pay).
void BM_ReplyWriterWarmBuffer(benchmark::State& state) {
  std::string text;
  for (auto _ : state) {
    text.clear();
    reply::append(text, hits());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReplyWriterWarmBuffer)->Unit(benchmark::kMicrosecond);

// The peer: a tree of JSON values, then its text.
void BM_NlohmannTreeDump(benchmark::State& state) {
  if (tree_of(hits()).dump() != reply::encode(hits())) {
    state.SkipWithError("the peer writes other text");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = tree_of(hits()).dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_NlohmannTreeDump)->Unit(benchmark::kMicrosecond);

// A server answering POST /invoke/fetch_results with the 500-row reply, and a keep-alive
// client of it that asks for no compression (as the pages' requests get none).
struct ReplyServer {
  virtual ~ReplyServer() = default;
  Target target;
};

struct BridgeReplyServer : ReplyServer {
  BridgeReplyServer() : bridge(context.permissions), transport(bridge, context, secret) {
    bridge.set_handler([](request::Request r) {
      if (r.name != "fetch_results") return false;
      r.answer->ok(reply::encode(hits()));
      return true;
    });
    if (!transport.start(0)) std::abort();
    const std::string origin = "http://127.0.0.1:" + std::to_string(transport.port());
    target = {transport.port(), {{"X-Seekwell-Secret", secret}, {"Origin", origin}}};
  }
  config::AppContext context = config::build_app_context();
  shell::Bridge bridge;
  std::string secret = shell::make_secret();
  shell::HttpTransport transport;
};

struct BareReplyServer : ReplyServer {
  BareReplyServer() {
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000000);
    server.Post("/invoke/fetch_results", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(text, "application/json; charset=utf-8");
    });
    target = {server.bind_to_any_port("127.0.0.1"), {}};
    listener = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
  }
  ~BareReplyServer() override {
    server.stop();
    listener.join();
  }
  std::string text = reply::encode(hits());
  httplib::Server server;
  std::thread listener;
};

void fetch_over_http(benchmark::State& state, const ReplyServer& server) {
  httplib::Client client("127.0.0.1", server.target.port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_decompress(false);
  const std::string want = reply::encode(hits());
  for (auto _ : state) {
    httplib::Result res =
        client.Post("/invoke/fetch_results", server.target.headers, R"({"offset":0,"count":500})", "application/json");
    if (!res || res->status != 200 || res->body != want) {
      state.SkipWithError("the reply did not arrive whole");
      return;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(want.size()));
}

void BM_FetchReplyOverBridge(benchmark::State& state) {
  static BridgeReplyServer server;
  fetch_over_http(state, server);
}
BENCHMARK(BM_FetchReplyOverBridge)->Unit(benchmark::kMicrosecond);

void BM_FetchReplyBareHttplib(benchmark::State& state) {
  static BareReplyServer server;
  fetch_over_http(state, server);
}
BENCHMARK(BM_FetchReplyBareHttplib)->Unit(benchmark::kMicrosecond);

void print(const char* label, const Figures& f) {
  std::printf("%-22s p50 %.3f ms   p99 %.3f ms   %8.0f req/s (%d clients)\n", label, f.p50_ms,
              f.p99_ms, f.per_second, kClients);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  // Replies are written on the runtime's and the connections' threads, which allocate from
  // arenas of their own; the main thread's arena gives a fresh buffer of this size back to the
  // system at every free and faults it in again, which no reply of the program pays.
  std::thread([&] { benchmark::RunSpecifiedBenchmarks(&reporter); }).join();
  std::printf("500-row reply, time ratios (below 1: ours is faster)\n");
  reporter.print_ratio("writer / nlohmann tree + dump", "BM_ReplyWriter", "BM_NlohmannTreeDump");
  reporter.print_ratio("writer, warm buffer / nlohmann tree + dump", "BM_ReplyWriterWarmBuffer",
                       "BM_NlohmannTreeDump");
  reporter.print_ratio("bridge end to end / bare cpp-httplib", "BM_FetchReplyOverBridge", "BM_FetchReplyBareHttplib");
  std::printf("\n");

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
